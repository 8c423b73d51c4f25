#pragma once
// What the orders that passed covered of a planned release's library, per
// mode and profile: the event types and payout tiers the library has,
// against those of the books behind passing orders. An order that did not
// pass (or never ran) covers nothing, so whatever only it would have shown
// is listed as not reached.
#include <set>
#include <string>
#include <vector>

#include "lumivane/gather/known_orders.hpp"
#include "lumivane/plan/plan_record.hpp"
#include "lumivane/report/release_verdict.hpp"

namespace lumivane::gather {

// `passed` holds the paths of the orders whose every outcome passed, as
// KnownOrder::path gives them; the plan's orders are relative to `planDir`.
std::vector<report::CoverageGroup> coverageOf(const plan::Plan& plan, const std::string& planDir,
                                              const std::vector<KnownOrder>& orders,
                                              const std::set<std::string>& passed);

}  // namespace lumivane::gather
