#pragma once
// One gathered outcome judged against the order its run record names, in
// its copy in the report: the same judgement lumivane-run's order child
// makes, written the same way (verdict.json beside the result), and the
// outcome as the report shows it.
#include <string>
#include <vector>

#include "lumivane/gather/known_orders.hpp"
#include "lumivane/report/summary.hpp"
#include "lumivane/visual/baseline_check.hpp"

namespace lumivane::gather {

// `refused` are the files the copy refused: an outcome with any of them is
// not evidence and never passes. Fails only when the judgement cannot be
// made or written at all.
platform::Result<report::OrderOutcome> judgeOutcome(const KnownOrder& order, const std::string& copyDir,
                                                    const std::vector<std::string>& refused,
                                                    const visual::BaselineSettings& baseline);

}  // namespace lumivane::gather
