/*
 * Makes a batch's summary from its outcomes and moves it to and from JSON, borrowing the counting
 * from the release tally.
 */
#include "lumivane/report/summary.hpp"

#include <algorithm>

#include "lumivane/report/change_groups.hpp"
#include "lumivane/report/release_verdict.hpp"
#include "platform/build_version.hpp"

namespace lumivane::report {

int exitOfVerdict(std::string_view verdict) {
  if (verdict == kPassed) return kExitPassed;
  if (verdict == kFailed) return kExitFailed;
  return kExitIncomplete;
}

Summary summarize(std::vector<OrderOutcome> orders, std::int64_t wallMs) {
  Summary s;
  s.version = platform::buildVersion();
  s.wallMs = wallMs;
  setCounts(s, tallyOf(orders));
  // The tally's own exit is not used, as it is 1 for errors too; the highest status wins here, so
  // failed and error together give 2.
  for (const auto& o : orders) s.exit = std::max<std::int64_t>(s.exit, exitOfVerdict(o.verdict));
  // `orders` is spent after this move, so counting comes before it and grouping reads s.orders.
  s.orders = std::move(orders);
  s.changes = groupChanges(s.orders);
  return s;
}

std::string summaryJSON(const Summary& summary) {
  std::string out = json::writeRecord(summary, json::AbsentList::EmptyArray);
  out.push_back('\n');
  return out;
}

platform::Result<Summary> readSummary(std::string_view text) {
  Summary s;
  LV_TRY(json::readRecord(text, s, json::Unknown::Ignore));
  return s;
}

}  // namespace lumivane::report
