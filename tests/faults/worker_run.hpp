#pragma once
// The real worker as a process for fault and containment tests: the worker
// harness with chosen browser, front-end and output paths, run without the
// privileges that let root ignore file permissions (so a read-only directory
// is read-only to it, as in the container), standard output and standard
// error captured, an optional preparation of the child before it starts
// (a private mount namespace, for example), and a safety bound so that a
// hung worker fails the test instead of hanging it.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace faults {

struct WorkerPaths {
  std::string work;
  std::string browser;
  std::string frontend;
  std::string output;
};

struct WorkerRun {
  int status = -1;    // exit status; -1 when it did not exit normally
  bool hung = false;  // killed by the safety bound
  std::string out;
  std::string err;
  std::chrono::milliseconds took{0};
  // Set when the child's preparation failed and nothing was executed.
  std::string setupError;
};

// Runs in the child between fork and exec, so it may make only
// async-signal-safe calls. Gives nullptr when done, otherwise the name of
// the step that failed with errno telling why.
using ChildSetup = std::function<const char*()>;

// The worker's own overall deadline is 135 s; the final phase (5 s) and the
// browser's shutdown (at most 1 s of grace and 5 s of waiting) come on top.
// Past this the worker is taken to have hung.
inline constexpr auto kHangBound = std::chrono::seconds(150);

// Runs the worker; `scratch` receives the captured streams.
WorkerRun runWorker(const WorkerPaths& paths, const std::string& scratch, const ChildSetup& setup = {});

// Runs any program the same way (argv[0] is its path), with the same bound
// and capture, keeping the privileges it has.
WorkerRun runCommand(const std::vector<std::string>& argv, const std::string& scratch, const ChildSetup& setup = {});

// Writes an executable shell script (mode 0700) and gives its path.
std::string writeScript(const std::string& path, const std::string& body);

}  // namespace faults
