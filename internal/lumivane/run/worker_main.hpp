#pragma once
// The worker's process contract: no options or operands, the work order at a
// fixed path, one result on standard output (status 0) or one line on
// standard error (status 2).
#include <chrono>
#include <cstdio>
#include <string>

namespace lumivane {

struct WorkerPaths {
  std::string workOrder;
  std::string browser;
  std::string frontend;
  std::string output;
};

inline const WorkerPaths kContainerPaths{"/input/work.json", "/usr/bin/chromium", "/input/frontend", "/output"};

inline constexpr auto kOverallDeadline = std::chrono::seconds(135);

// Runs the worker and gives its exit status. With `watchSignals` the first
// SIGINT or SIGTERM cancels the run (and later ones are swallowed). With
// `framesDir`, which only the project's tools give, the run also keeps its
// frames there (frame_recorder.hpp), and on the stepped clock the amounts
// read from them as amounts.json in the output folder; the worker itself
// never does. With `steppedClock` (the tools' choice too) the page runs on
// the stepped page clock (page_clock.hpp). With `traceFile` (the tools' too)
// the run keeps a run trace and writes it there, also when the run fails,
// since it says why.
int runWorker(int argc, char** argv, const WorkerPaths& paths, std::FILE* out, std::FILE* err, bool watchSignals,
              const std::string& framesDir = {}, bool steppedClock = false, const std::string& traceFile = {});

}  // namespace lumivane
