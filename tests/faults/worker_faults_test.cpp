// Faults injected into whole runs of the real worker with the real Chromium:
// a browser that cannot start, dies or loses its event pipe at each phase of
// the conversation, output and temporary directories it cannot write, a
// front-end directory behind a symbolic link, and pages that storm the
// origin, hold its connections or flood the adapter channel. Every case must
// end by itself with the prescribed status and line, leave no browser
// process, profile or lock directory behind, and print nothing on standard
// output when it fails. A slow client against the origin itself closes the
// file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/e2e_support.hpp"
#include "faults/worker_run.hpp"
#include "lumivane/work/types.hpp"
#include "origin_load/origin_fixture.hpp"
#include "platform/fd.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::RoundSpec;
using e2e::Sandbox;
using faults::WorkerRun;

constexpr const char* kFailurePrefix = "browser observation could not complete: ";
constexpr const char* kDebuggerClosed = "browser debugger closed";
// A command written after the browser's side of the pipe is gone.
constexpr const char* kBrokenPipe = "write: broken pipe";
constexpr const char* kDeadline = "context deadline exceeded";
constexpr std::size_t kResultLimit = 16 << 20;

// Whether a process exists and has not ended (an ended process waits as a
// zombie until whoever adopted it reaps it).
bool running(const std::string& pid) {
  std::ifstream f("/proc/" + pid + "/stat");
  std::string stat;
  std::getline(f, stat);
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::string relayPath() { return std::string(LUMIVANE_BINARY_DIR) + "/bin/fault_relay"; }

class WorkerFaults : public ::testing::Test {
 protected:
  // One whole run; the work order is packed from the sandbox's front-end
  // (before any fault is arranged in it).
  WorkerRun run(const RoundSpec& round, const std::string& browser = e2e::kBrowser) {
    return runPacked(box.writeWork(box.work(round)), browser);
  }
  WorkerRun runPacked(const std::string& workPath, const std::string& browser = e2e::kBrowser) {
    return faults::runWorker({workPath, browser, frontend, output}, box.root());
  }

  // A wrapper script as the browser: the relay in front of Chromium.
  std::string relayBrowser(const std::string& action, const std::string& method, int count) {
    return faults::writeScript(box.root() + "/relay-browser", "exec '" + relayPath() + "' " + action + " " + method +
                                                                  " " + std::to_string(count) + " " + e2e::kBrowser +
                                                                  " \"$@\"");
  }

  // The outcome, for the record of what each fault does.
  static void note(const std::string& name, const WorkerRun& r) {
    std::string line = r.err;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lumivane::BrowserResult result;
    if (r.status == 0 && !r.out.empty() &&
        lumivane::decodeJSON(std::string_view(r.out).substr(0, r.out.size() - 1), result, kResultLimit)) {
      line = "completed=" + std::string(result.completed ? "true" : "false") +
             " errors=" + std::to_string(result.errors.size()) + " denied=" + std::to_string(result.deniedRequests) +
             (result.errors.empty() ? std::string() : " last error: " + result.errors.back()) +
             (result.warnings.empty() ? std::string() : " warning: " + result.warnings.front());
    }
    std::printf("[fault] %-34s status=%d %5lld ms %s\n", name.c_str(), r.status, static_cast<long long>(r.took.count()),
                line.c_str());
  }

  // Status 2, nothing on standard output, one line naming one of `errors`.
  static void expectFailed(const WorkerRun& r, const std::vector<std::string>& errors) {
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    bool known = std::any_of(errors.begin(), errors.end(),
                             [&](const std::string& e) { return r.err == kFailurePrefix + e + "\n"; });
    EXPECT_TRUE(known) << "stderr: " << r.err;
  }

  // Status 0, nothing on standard error, one result line, decoded.
  static lumivane::BrowserResult expectSucceeded(const WorkerRun& r) {
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    lumivane::BrowserResult result;
    if (r.out.empty() || r.out.find('\n') != r.out.size() - 1) {
      ADD_FAILURE() << "not one result line: " << r.out;
      return result;
    }
    auto d = lumivane::decodeJSON(std::string_view(r.out).substr(0, r.out.size() - 1), result, kResultLimit);
    EXPECT_TRUE(d) << r.out;
    return result;
  }

  void expectNothingLeft() const { box.expectNothingLeft(); }

  bool screenshotWritten() const { return fs::exists(box.output() + "/screenshot.png"); }

  Sandbox box;
  std::string frontend = box.frontend();
  std::string output = box.output();
};

TEST_F(WorkerFaults, BrowserThatCannotStartOrTalk) {
  const std::string missing = box.root() + "/no-such-browser";
  const std::string plain = box.root() + "/not-executable";
  std::ofstream(plain) << "#!/bin/sh\nexec " << e2e::kBrowser << " \"$@\"\n";
  ::chmod(plain.c_str(), 0600);
  struct Case {
    const char* name;
    std::string browser;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"browser missing", missing, {"spawn " + missing + ": no such file or directory"}},
      {"browser not executable", plain, {"spawn " + plain + ": permission denied"}},
      // Ends before reading a command: the first one finds the pipe gone,
      // or its reply never comes because the event pipe ends.
      {"browser exits at once", faults::writeScript(box.root() + "/exits", "exit 1"), {kDebuggerClosed, kBrokenPipe}},
      // The browser runs, but the pipe it would answer on is closed.
      {"event pipe closed before start",
       faults::writeScript(box.root() + "/no-events", std::string("exec 4>&-\nexec ") + e2e::kBrowser + " \"$@\""),
       {kDebuggerClosed, kBrokenPipe}},
  };
  const std::string work = box.writeWork(box.work(RoundSpec{}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = runPacked(work, c.browser);
    note(c.name, r);
    expectFailed(r, c.errors);
    EXPECT_FALSE(screenshotWritten());
    expectNothingLeft();
  }
}

// The relay passes the conversation through and injects its fault when the
// chosen command goes by, so each fault meets the run in a known phase.
TEST_F(WorkerFaults, BrowserLostAtEachPhase) {
  struct Case {
    const char* name;
    const char* action;
    const char* method;
    int count;
    const char* entry;
    std::size_t events;
    std::vector<std::string> errors;
    std::int64_t timeoutMs = 30000;
  };
  const Case cases[] = {
      {"killed at the first command", "kill", "Browser.getVersion", 1, "index.html", 5, {kDebuggerClosed, kBrokenPipe}},
      {"killed during page set-up", "kill", "Fetch.enable", 1, "index.html", 5, {kDebuggerClosed, kBrokenPipe}},
      // 50 events of 400 ms: the 40th evaluation comes well inside the
      // drive. The drive's error is recorded, but then neither the probe
      // nor the screenshot can be had, and the run fails.
      {"killed during the drive", "kill", "Runtime.evaluate", 40, "slow.html", 50, {kDebuggerClosed, kBrokenPipe}},
      {"killed at the screenshot",
       "kill",
       "Page.captureScreenshot",
       1,
       "index.html",
       5,
       {kDebuggerClosed, kBrokenPipe}},
      // The browser lives on and still reads commands: only the closed
      // event pipe can end the wait, so the error is always the same.
      {"event pipe closed during set-up",
       "close-events",
       "Emulation.setEmulatedMedia",
       1,
       "index.html",
       5,
       {kDebuggerClosed}},
      {"event pipe closed during the drive",
       "close-events",
       "Runtime.evaluate",
       40,
       "slow.html",
       50,
       {kDebuggerClosed}},
      // A frozen browser answers nothing: the run budget ends the set-up;
      // in the drive it ends the drive, and the final phase's own five
      // seconds then run out on the probe, leaving none for the screenshot.
      {"browser frozen during set-up", "stop", "Fetch.enable", 1, "index.html", 5, {kDeadline}, 4000},
      {"browser frozen during the drive", "stop", "Runtime.evaluate", 40, "slow.html", 50, {kDeadline}, 6000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(box.output() + "/screenshot.png");
    RoundSpec round;
    round.entry = c.entry;
    round.events = c.events;
    round.timeoutMs = c.timeoutMs;
    auto r = run(round, relayBrowser(c.action, c.method, c.count));
    note(c.name, r);
    expectFailed(r, c.errors);
    EXPECT_FALSE(screenshotWritten());
    expectNothingLeft();
  }

  // The relay itself changes nothing: with no fault the round is replayed.
  auto control = run(RoundSpec{}, relayBrowser("pass", "none", 1));
  note("relay without a fault", control);
  auto result = expectSucceeded(control);
  EXPECT_TRUE(result.completed);
  EXPECT_TRUE(result.errors.empty()) << result.errors.front();
  expectNothingLeft();
}

// A helper the browser starts that leaves its process group, ignores
// SIGTERM and keeps the event pipe open: the run still replays the round,
// and the shutdown finds the helper by its environment and ends it.
TEST_F(WorkerFaults, BrowserHelperThatEscapesTheGroup) {
  const std::string pidFile = box.root() + "/helper.pid";
  const std::string browser =
      faults::writeScript(box.root() + "/escaping-helper", "trap '' TERM\nsetsid sleep 1000 &\necho $! > '" + pidFile +
                                                               "'\ntrap - TERM\nexec " + e2e::kBrowser + " \"$@\"");
  auto r = run(RoundSpec{}, browser);
  note("helper escapes group, ignores TERM", r);
  auto result = expectSucceeded(r);
  EXPECT_TRUE(result.completed);
  std::string pid;
  std::ifstream(pidFile) >> pid;
  ASSERT_FALSE(pid.empty());
  EXPECT_FALSE(running(pid)) << "helper " << pid << " still runs";
  expectNothingLeft();
}

TEST_F(WorkerFaults, OutputAndTemporaryDirectories) {
  const std::string work = box.writeWork(box.work(RoundSpec{}));

  // The whole round runs; only the screenshot cannot be written.
  output = box.root() + "/no-output";
  auto missing = runPacked(work);
  note("output directory missing", missing);
  expectFailed(missing, {"create " + output + "/screenshot.png: no such file or directory"});
  expectNothingLeft();

  output = box.output();
  ASSERT_EQ(::chmod(output.c_str(), 0500), 0);
  auto readOnly = runPacked(work);
  ::chmod(output.c_str(), 0700);
  note("output directory read-only", readOnly);
  expectFailed(readOnly, {"create " + output + "/screenshot.png: permission denied"});
  EXPECT_TRUE(fs::is_empty(output)) << "nothing, not even a partial file, is left in the output";
  expectNothingLeft();

  // The profile directory cannot be made: the origin, already started, is
  // closed again and the browser never starts.
  ASSERT_EQ(::chmod(box.tmp().c_str(), 0500), 0);
  auto noTemp = runPacked(work);
  ::chmod(box.tmp().c_str(), 0700);
  note("temporary directory unwritable", noTemp);
  expectFailed(noTemp, {"mkdtemp " + box.tmp() + "/lumivane-profile-XXXXXX: permission denied"});
  expectNothingLeft();
}

TEST_F(WorkerFaults, FrontendDirectoryBehindASymbolicLink) {
  RoundSpec round;
  const std::string work = box.writeWork(box.work(round));
  const std::string real = box.root() + "/frontend-real";
  fs::rename(box.frontend(), real);
  fs::create_directory_symlink(real, box.frontend());

  // The directory is opened through the link once; the listed files are
  // then checked as usual and the round is replayed.
  auto linked = runPacked(work);
  note("front-end directory a symlink", linked);
  auto r = expectSucceeded(linked);
  EXPECT_TRUE(r.completed);
  EXPECT_TRUE(r.errors.empty()) << r.errors.front();
  expectNothingLeft();

  // Swapped during the run for a link to a changed copy: the origin keeps
  // serving from the directory it opened, never from the new target.
  const std::string tampered = box.root() + "/frontend-tampered";
  fs::copy(real, tampered, fs::copy_options::recursive);
  std::ofstream(tampered + "/game.js", std::ios::app) << "\n// changed\n";
  fs::remove(box.frontend());
  fs::create_directory_symlink(real, box.frontend());
  std::atomic<bool> swapped{false};
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    // The browser starts after the origin has opened the directory.
    while (!done && !box.browserMain()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done) return;
    const std::string next = box.root() + "/frontend-next";
    fs::create_directory_symlink(tampered, next);
    fs::rename(next, box.frontend());
    swapped = true;
  });
  auto during = runPacked(work);
  done = true;
  swapper.join();
  note("front-end swapped during the run", during);
  ASSERT_TRUE(swapped) << "the run ended before the swap";
  auto s = expectSucceeded(during);
  EXPECT_TRUE(s.completed);
  EXPECT_TRUE(s.errors.empty()) << s.errors.front();
  EXPECT_EQ(s.deniedRequests, 0);
  expectNothingLeft();
}

TEST_F(WorkerFaults, PagesThatLoadTheOriginAndTheAdapterChannel) {
  // 300 listed and 100 unlisted requests at once, answered before the game
  // starts: each refusal is counted once, and the browser's report of each
  // failed load is a recorded problem.
  {
    RoundSpec round;
    round.entry = "fault-requests.html";
    auto storm = run(round);
    note("400 requests at once", storm);
    auto r = expectSucceeded(storm);
    EXPECT_EQ(r.deniedRequests, 100);
    EXPECT_EQ(r.replayRequests, 1);
    EXPECT_TRUE(std::count(r.errors.begin(), r.errors.end(), "browser run: game execution reported errors") == 1)
        << ::testing::PrintToString(r.errors);
    EXPECT_GT(r.screenshot.bytes, 0);
    expectNothingLeft();
  }

  // Four responses of 32 MiB whose bodies the page never reads: the
  // origin's writes stall on full sockets, and the run still replays the
  // round and ends without waiting for them.
  {
    std::string big(32 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i >> 12);
    std::ofstream(box.frontend() + "/fault-big.bin", std::ios::binary) << big;
    RoundSpec round;
    round.entry = "fault-held.html";
    auto held = run(round);
    fs::remove(box.frontend() + "/fault-big.bin");
    note("4 connections held open", held);
    auto r = expectSucceeded(held);
    EXPECT_TRUE(r.completed);
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    EXPECT_EQ(r.deniedRequests, 0);
    expectNothingLeft();
  }

  // 10,000 adapter messages before the game starts: the result keeps the
  // first 128 problems and nothing more, and the run ends normally.
  {
    RoundSpec round;
    round.entry = "fault-flood.html";
    auto flood = run(round);
    note("10,000 adapter messages", flood);
    auto r = expectSucceeded(flood);
    ASSERT_EQ(r.errors.size(), 128u);
    EXPECT_TRUE(std::all_of(r.errors.begin(), r.errors.end(), [](const std::string& e) {
      return e == "unknown adapter message";
    })) << ::testing::PrintToString(r.errors);
    EXPECT_GT(r.screenshot.bytes, 0);
    expectNothingLeft();
  }
}

// A client that sends its request headers one byte at a time, forever. The
// origin's address is known only inside a run, so the origin is started on
// its own here, as the run starts it.
TEST(OriginFaults, HeadersSentByteByByteAreCutOff) {
  originload::OriginFixture origin;
  ASSERT_TRUE(origin.start());
  const std::size_t descriptorsBefore = originload::openDescriptors();

  auto connect = [&] {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(origin.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return platform::UniqueFd();
    return fd;
  };
  // Sends the next byte of an endless header block every 100 ms until the
  // origin ends the connection; gives the number of bytes it took.
  auto dribble = [](int fd) {
    const std::string start = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    std::size_t sent = 0;
    for (;; ++sent) {
      char c = sent < start.size() ? start[sent] : 'a';
      if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return sent;
      // A closed connection shows as readable (end of stream or reset).
      char peek;
      if (::recv(fd, &peek, 1, MSG_DONTWAIT | MSG_PEEK) == 0) return sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Far past any limit the origin has: it did not cut the client off.
      if (sent > 600) return sent;
    }
  };

  auto slow = connect();
  ASSERT_TRUE(slow);
  std::size_t taken = 0;
  std::thread client([&] { taken = dribble(slow.get()); });
  // Meanwhile the origin serves everyone else.
  for (int i = 0; i < 5; ++i) {
    auto fd = connect();
    ASSERT_TRUE(fd);
    const std::string req = "GET /app.js HTTP/1.1\r\nHost: " + origin.host() + "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd.get(), req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    std::string reply;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd.get(), buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
  }
  client.join();
  EXPECT_LE(taken, 600u) << "the slow client was never cut off";
  std::printf("[fault] %-34s cut off after %zu bytes\n", "headers byte by byte", taken);
  EXPECT_EQ(origin.server().denied(), 0);  // refused before the handler: not counted

  // Closing the origin while another slow client is mid-request returns
  // at once and leaves no descriptor behind.
  auto second = connect();
  ASSERT_TRUE(second);
  ASSERT_EQ(::send(second.get(), "GET /", 5, MSG_NOSIGNAL), 5);
  slow.reset();
  origin.stop();
  char c;
  EXPECT_LE(::recv(second.get(), &c, 1, 0), 0);  // cut, not answered
  second.reset();
  EXPECT_LE(originload::openDescriptors(), descriptorsBefore);
}

}  // namespace
