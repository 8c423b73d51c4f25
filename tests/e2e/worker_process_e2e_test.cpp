// The worker as a process: exit statuses, what reaches standard output and
// standard error, and signals during the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "e2e_support.hpp"

namespace {

using e2e::RoundSpec;
using e2e::Sandbox;

struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Starts the worker on `workPath`; `signalAfter` sends SIGTERM after that delay.
// `signalWhen`: SIGTERM as soon as it holds instead.
Run runWorker(const Sandbox& box, const std::string& workPath, std::optional<std::chrono::milliseconds> signalAfter,
              const std::function<bool()>& signalWhen = {}) {
  const std::string harness = std::string(LUMIVANE_BINARY_DIR) + "/bin/worker_harness";
  const std::string outPath = box.root() + "/stdout";
  const std::string errPath = box.root() + "/stderr";
  pid_t pid = ::fork();
  // A failed fork must not reach kill(-1) or waitpid(-1) below.
  if (pid < 0) return Run{-1, "", std::string("fork: ") + std::strerror(errno)};
  if (pid == 0) {
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execl(harness.c_str(), harness.c_str(), workPath.c_str(), e2e::kBrowser, box.frontend().c_str(),
            box.output().c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (signalAfter) {
    std::this_thread::sleep_for(*signalAfter);
    ::kill(pid, SIGTERM);
  }
  if (signalWhen) {
    // Bounded: a worker that never gets there is signalled anyway.
    for (int i = 0; i < 3000 && !signalWhen(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid, SIGTERM);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return Run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outPath), slurp(errPath)};
}

constexpr const char* kFailurePrefix = "browser observation could not complete: ";

TEST(WorkerProcessE2E, PrintsOneResultLine) {
  Sandbox box;
  RoundSpec round;
  round.actions = {"replay", "wait:complete"};
  auto run = runWorker(box, box.writeWork(box.work(round)), std::nullopt);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);  // one line, ending the output
  EXPECT_EQ(run.out.rfind(R"({"runtime":")", 0), 0u);
  EXPECT_NE(run.out.find(R"("completed":true)"), std::string::npos);
  EXPECT_NE(run.out.find(R"("errors":[])"), std::string::npos);
  // The worker keeps no frames of its own: its output is the screenshot alone.
  std::vector<std::string> written;
  for (const auto& e : std::filesystem::directory_iterator(box.output())) {
    written.push_back(e.path().filename().string());
  }
  EXPECT_EQ(written, std::vector<std::string>{"screenshot.png"});
  box.expectNothingLeft();
}

TEST(WorkerProcessE2E, SigtermWhileTheBrowserStarts) {
  Sandbox box;
  // Once a browser process exists the worker has registered for signals (a
  // signal before that gets the default treatment, which a fixed delay could
  // hit on a slow, instrumented build).
  auto run =
      runWorker(box, box.writeWork(box.work(RoundSpec{})), std::nullopt, [&box] { return !box.processes().empty(); });
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind(kFailurePrefix, 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  box.expectNothingLeft();
}

TEST(WorkerProcessE2E, SigtermDuringTheDrive) {
  Sandbox box;
  RoundSpec round;
  round.entry = "slow.html";
  round.events = 50;
  auto run = runWorker(box, box.writeWork(box.work(round)), std::chrono::seconds(4));
  // The drive ends with the cancellation; the run then either still takes
  // its screenshot and prints the result with that problem, or loses the
  // browser connection and fails. Either way it ends promptly and cleanly.
  if (run.status == 0) {
    // The cancelled wait surfaces as the driver's error of the step it was in.
    EXPECT_NE(run.out.find(R"("errors":["browser run: )"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(R"("completed":false)"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(kFailurePrefix, 0), 0u) << run.err;
  }
  box.expectNothingLeft();
}

}  // namespace
