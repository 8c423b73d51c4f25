#include "lumivane/report/lead_fact.hpp"

#include <string_view>

#include "lumivane/visual/amounts.hpp"
#include "lumivane/visual/baseline_check.hpp"

namespace lumivane::report {

namespace {

constexpr std::string_view kEventsCheck = "browser.events";
constexpr std::string_view kErrorsCheck = "browser.errors";
// How the judgement words a problem the page or the browser reported.
constexpr std::string_view kProblem = "problem: ";
// How the event check words an event that differs, as against its counts.
constexpr std::string_view kEvent = "event ";

}  // namespace

std::optional<LeadFact> leadFact(const OrderOutcome& o) {
  if (!o.causes.empty()) return LeadFact{o.causes.front(), "", true};
  if (!o.error.empty()) return LeadFact{o.error, ""};
  const auto first = [&](std::string_view check, std::string_view prefix) -> std::optional<LeadFact> {
    for (const auto& d : o.differences) {
      if (d.check == check && d.text.starts_with(prefix)) return LeadFact{d.text, d.check};
    }
    return std::nullopt;
  };
  for (auto fact : {first(visual::kAmountsCheck, ""), first(kEventsCheck, kEvent), first(kErrorsCheck, kProblem),
                    first(visual::kBaselineCheck, "")}) {
    if (fact) return fact;
  }
  if (!o.differences.empty()) return LeadFact{o.differences.front().text, o.differences.front().check};
  return std::nullopt;
}

}  // namespace lumivane::report
