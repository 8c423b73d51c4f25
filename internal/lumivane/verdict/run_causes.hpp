#pragma once
// Why a run ended, read from its trace: the cause that ended it first, then
// every other limit that ended something, as sentences that lead every
// explanation. The checks that then fail (events not presented, no round
// end) are consequences and follow.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_value.hpp"

namespace lumivane::verdict {

// A page that rendered fewer frames a second than this during the drive was
// starved by the machine, not slowed by its game. Measured on the shared
// 2-core machine (bench/run_conditions.sh): the fixture game rendered 34.6
// frames a second at load 12 and 8.0 at load 21, both passing; the engine-built
// WebGL game 6.3 at load 13 (passed) and 2.8 at load 21 (failed, its budget
// ended mid-round).
inline constexpr double kStarvedBelowFramesPerSecond = 5.0;

// How the page ran, as the trace records it; a value not measured is absent.
struct PageConditions {
  std::optional<double> framesPerSecond;
  std::optional<double> browserCpuMs;
  std::optional<double> loadStart, loadEnd;
  bool starved = false;
  // "4.1 frames/s, browser CPU 12.3 s, load 17.20 -> 20.10"
  std::string text() const;
};
std::optional<PageConditions> traceConditions(const platform::json::Value& trace);

// One limit or error that ended part of a run, as the trace records it.
struct TraceFailure {
  std::string phase;   // the last phase reached
  std::string budget;  // "run budget 30000 ms", "final phase 5000 ms", "overall deadline" or ""
  std::string error;
};

// The trace's failures in order; a trace written before the list was kept
// has at most one, under "failure".
std::vector<TraceFailure> traceFailures(const platform::json::Value& trace);

// The causes, first cause first: a listed front-end file the origin refused
// because it no longer matches the manifest (named, with what differs) or
// could not be read; the machine starved the page (its frame
// rate was under the threshold, on the real clock only); the page crashed; the page opened a dialog
// or sent an oversized adapter message; the adapter never became ready (with
// the last phase reached); then each limit (the run budget ended during a
// phase, the final phase ran out, the overall deadline) and any other error
// that ended the run. Empty when the trace knows of none or is unreadable.
std::vector<std::string> runCauses(const platform::json::Value& trace);
// The same from the trace's text.
std::vector<std::string> runCausesOfText(std::string_view traceJSON);

}  // namespace lumivane::verdict
