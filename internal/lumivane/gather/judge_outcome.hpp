#pragma once
// One gathered outcome judged against the order its run record names, in
// its copy in the report: the same judgement lumivane-run's order child
// makes, written the same way (verdict.json beside the result), and the
// outcome as the report shows it.
#include <set>
#include <string>
#include <vector>

#include "lumivane/gather/known_orders.hpp"
#include "lumivane/report/summary.hpp"
#include "lumivane/visual/baseline_check.hpp"

namespace lumivane::gather {

struct JudgedOutcome {
  report::OrderOutcome outcome;
  // What its frames showed: whether visual.presented passed on them, and the
  // event types that have a frame of their own, taken when the game had
  // finished presenting the event (not late, and not in the same task as
  // the next event's start, which such a frame shows instead).
  bool presentedOnScreen = false;
  std::set<std::string> typesOnScreen;
};

// `refused` are the files the copy refused: an outcome with any of them is
// not evidence and never passes. Fails only when the judgement cannot be
// made or written at all.
platform::Result<JudgedOutcome> judgeOutcome(const KnownOrder& order, const std::string& copyDir,
                                             const std::vector<std::string>& refused,
                                             const visual::BaselineSettings& baseline);

}  // namespace lumivane::gather
