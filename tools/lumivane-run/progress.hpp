#pragma once
// Progress on standard error: a line per finished order ("name verdict 4.2 s")
// and, when standard error is a terminal, one status line (done, running,
// left) redrawn in place. Safe from the batch's threads.
#include <cstdio>
#include <mutex>
#include <string>

#include "lumivane/report/summary.hpp"

namespace lumivane::runcmd {

// The tool writes the report component's records.
using namespace lumivane::report;

class BatchProgress {
 public:
  BatchProgress(std::FILE* out, std::size_t total, bool live);
  void started();
  void finished(const OrderOutcome& o);
  // Clears the status line at the end.
  void close();

 private:
  void redraw();  // callers hold mu_

  std::mutex mu_;
  std::FILE* out_;
  std::size_t total_, running_ = 0, done_ = 0;
  bool live_;
};

// "name verdict 4.2 s"
std::string finishedLine(const OrderOutcome& o);

}  // namespace lumivane::runcmd
