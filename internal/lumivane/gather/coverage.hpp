#pragma once
// What the orders that passed covered of a planned release's library, per
// mode and profile: the event types and payout tiers the library has,
// against those of the books behind passing orders, and of those, what the
// orders' frames showed on screen rather than only presented through the
// adapter. An order that did not pass (or never ran) covers nothing, so
// whatever only it would have shown is listed as not reached.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lumivane/gather/known_orders.hpp"
#include "lumivane/plan/plan_record.hpp"
#include "lumivane/report/release_verdict.hpp"

namespace lumivane::gather {

// What the outcomes of an order that passed showed on screen: its round,
// when visual.presented passed on its frames (and so its payout tier), and
// the event types that have a frame of their own.
struct OnScreen {
  bool round = false;
  std::set<std::string> eventTypes;
};

// `passed` holds the orders whose every outcome passed, keyed by their
// paths as KnownOrder::path gives them; the plan's orders are relative to
// `planDir`.
std::vector<report::CoverageGroup> coverageOf(const plan::Plan& plan, const std::string& planDir,
                                              const std::vector<KnownOrder>& orders,
                                              const std::map<std::string, OnScreen>& passed);

}  // namespace lumivane::gather
