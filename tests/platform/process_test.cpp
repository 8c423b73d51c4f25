/*
 * Starts real /bin/sh children through Process::spawn and checks what a parent sees of them: exit
 * status, spawn errors, where output lands and when a process group stops counting as running.
 * Each test takes its options from shell() and changes only what it needs. State that a process
 * reaches in its own time is polled through cdptest::eventually, not awaited with a fixed delay.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <string>

#include "platform/fd.hpp"
#include "platform/io.hpp"
#include "support/cdp_test_support.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::FailsWithText;
using resultmatchers::IsOk;

namespace {

using platform::Process;
using platform::SpawnOptions;

SpawnOptions shell(const std::string& script) {
  SpawnOptions s;
  s.path = "/bin/sh";
  s.argv = {"sh", "-c", script};
  s.env = {"PATH=/usr/bin:/bin"};
  // With a group of its own the child's pid is also the group id, so tests can hand p->pid() to
  // processGroupRunning().
  s.newProcessGroup = true;
  return s;
}

char processState(pid_t pid) {
  const std::string stat = cdptest::readText("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may itself contain ')', so the last one counts; in "7 (sh) Z
  // 1" it is at 5 and the state letter at 7.
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

TEST(Process, WaitGivesTheExitStatus) {
  auto p = Process::spawn(shell("exit 3"));
  ASSERT_THAT(p, IsOk());
  auto status = p->wait();
  ASSERT_THAT(status, IsOk());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 3);
}

TEST(Process, MissingExecutableIsAnError) {
  SpawnOptions s = shell("");
  s.path = "/nonexistent/program";
  auto p = Process::spawn(s);
  EXPECT_THAT(p, FailsWithText("spawn /nonexistent/program: no such file or directory"));
}

TEST(Process, DestroyingAnUnwaitedProcessKillsItsWholeGroup) {
  pid_t group = -1;
  {
    // Both sleeps inherit the ignored TERM, so that signal alone would leave the group running.
    auto p = Process::spawn(shell("trap '' TERM; sleep 1000 & sleep 1000"));
    ASSERT_THAT(p, IsOk());
    group = p->pid();
    ASSERT_TRUE(platform::processGroupRunning(group));
  }
  EXPECT_TRUE(cdptest::eventually([&] { return !platform::processGroupRunning(group); }));
}

std::string contents(int fd) {
  std::string out;
  char buf[256];
  for (off_t at = 0;;) {
    // Reading by offset matters: the child shares the descriptor's file position, which its writes
    // have moved past the text.
    ssize_t n = platform::preadSome(fd, buf, sizeof buf, at);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
}

// Each standard stream goes where it was given and nowhere else; one not
// given stays on the null device.
TEST(Process, StandardStreamsGoWhereGiven) {
  struct Case {
    bool out, err;
  };
  for (auto c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "stdout " << c.out << ", stderr " << c.err);
    platform::UniqueFd out(::memfd_create("out", MFD_CLOEXEC));
    platform::UniqueFd err(::memfd_create("err", MFD_CLOEXEC));
    auto s = shell("echo to-out; echo to-err >&2");
    if (c.out) s.stdoutFd = out.get();
    if (c.err) s.stderrFd = err.get();
    auto p = Process::spawn(s);
    ASSERT_THAT(p, IsOk());
    ASSERT_TRUE(p->wait());
    EXPECT_EQ(contents(out.get()), c.out ? "to-out\n" : "");
    EXPECT_EQ(contents(err.get()), c.err ? "to-err\n" : "");
  }
}

TEST(Process, AGroupOfZombiesCountsAsGone) {
  auto p = Process::spawn(shell("exit 0"));
  ASSERT_THAT(p, IsOk());
  // Polling /proc leaves the child unreaped, which wait() would not.
  ASSERT_TRUE(cdptest::eventually([&] { return processState(p->pid()) == 'Z'; }));
  EXPECT_EQ(::kill(-p->pid(), 0), 0) << "the unreaped process still holds the group";
  EXPECT_FALSE(platform::processGroupRunning(p->pid()));
  EXPECT_TRUE(p->wait());
}

}  // namespace
