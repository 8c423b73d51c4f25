#pragma once
// How the page ran, for telling "the game is slow" from "the machine is
// overloaded": the page's rendered frames, counted in a world of our own
// from each new document on; the browser's CPU time; the machine's load.
// Only a traced run measures anything; the worker alone pays nothing.
#include <optional>
#include <string>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/trace/run_trace.hpp"
#include "platform/context.hpp"

namespace lumivane {

class RunConditions {
 public:
  // Reads the load average: the run starts here.
  explicit RunConditions(RunTrace* trace);

  // Before navigation: installs the frame counter for every new document.
  Result<void> countFrames(const platform::Context& budget, cdp& conn, const std::string& session);

  // At the end of the drive, whatever ended it: the frames so far, the
  // browser's CPU time and the load, into the trace. Under its own short
  // time: a starved run is exactly the one worth measuring.
  void record(cdp& conn, const std::string& session, const std::string& frameId);

 private:
  RunTrace* trace_;
  double loadStart_ = -1;
};

// The first field of /proc/loadavg; -1 when unreadable.
double loadAverage();

}  // namespace lumivane
