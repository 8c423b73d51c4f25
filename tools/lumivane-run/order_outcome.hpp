#pragma once
// One order's outcome, read from how its process ended and from the files it
// left in its folder: the verdict, the failing checks and what differs, or
// why the run could not complete.
#include <chrono>
#include <string>

#include "lumivane/report/summary.hpp"

namespace lumivane::runcmd {

// The tool writes the report component's records.
using namespace lumivane::report;

struct OrderJob {
  std::string name;
  std::string work;
  std::string frontend;
  std::string orderDir;  // exists and is empty
};

struct ChildStatus {
  int waitStatus = 0;  // as waitpid gives it
  bool overran = false;
  bool stopped = false;  // by the batch's interruption
  std::chrono::milliseconds allowed{0};
};

OrderOutcome outcomeOf(const OrderJob& job, const ChildStatus& status);

// Why an order the batch never started has no outcome of its own.
inline constexpr const char* kNotRun = "not run: the batch was interrupted";

// An order that never got a process of its own.
OrderOutcome incompleteOutcome(const OrderJob& job, std::string error);

}  // namespace lumivane::runcmd
