#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "support/cdp_test_support.hpp"

namespace {

using platform::Process;
using platform::SpawnOptions;

SpawnOptions shell(const std::string& script) {
  SpawnOptions s;
  s.path = "/bin/sh";
  s.argv = {"sh", "-c", script};
  s.env = {"PATH=/usr/bin:/bin"};
  s.newProcessGroup = true;
  return s;
}

char processState(pid_t pid) {
  const std::string stat = cdptest::readText("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

TEST(Process, WaitGivesTheExitStatus) {
  auto p = Process::spawn(shell("exit 3"));
  ASSERT_TRUE(p) << p.error().text();
  auto status = p->wait();
  ASSERT_TRUE(status) << status.error().text();
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 3);
}

TEST(Process, MissingExecutableIsAnError) {
  SpawnOptions s = shell("");
  s.path = "/nonexistent/program";
  auto p = Process::spawn(s);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().text(), "spawn /nonexistent/program: no such file or directory");
}

TEST(Process, DestroyingAnUnwaitedProcessKillsItsWholeGroup) {
  pid_t group = -1;
  {
    auto p = Process::spawn(shell("trap '' TERM; sleep 1000 & sleep 1000"));
    ASSERT_TRUE(p) << p.error().text();
    group = p->pid();
    ASSERT_TRUE(platform::processGroupRunning(group));
  }
  EXPECT_TRUE(cdptest::eventually([&] { return !platform::processGroupRunning(group); }));
}

TEST(Process, AGroupOfZombiesCountsAsGone) {
  auto p = Process::spawn(shell("exit 0"));
  ASSERT_TRUE(p) << p.error().text();
  ASSERT_TRUE(cdptest::eventually([&] { return processState(p->pid()) == 'Z'; }));
  EXPECT_EQ(::kill(-p->pid(), 0), 0) << "the unreaped process still holds the group";
  EXPECT_FALSE(platform::processGroupRunning(p->pid()));
  EXPECT_TRUE(p->wait());
}

}  // namespace
