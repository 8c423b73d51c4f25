#include "lumivane/report/order_facts.hpp"

#include "lumivane/verdict/run_causes.hpp"

namespace lumivane::report {

namespace {
constexpr const char* kFailStatus = "fail";
}

void addVerdictFacts(OrderOutcome& o, const verdict::VerdictFile& file) {
  for (const auto& c : file.checks) {
    if (c.status == kFailStatus) o.failing.push_back(c.id);
  }
  for (const auto& d : file.differences) {
    if (o.differences.size() == kMaxDifferences) break;
    o.differences.push_back({d.check, d.text});
  }
}

void addTraceFacts(OrderOutcome& o, const platform::json::Value& trace) {
  if (auto c = verdict::traceConditions(trace)) {
    o.conditions = c->text();
    o.starved = c->starved;
  }
  if (o.verdict == kFailed || o.verdict == kError) o.causes = verdict::runCauses(trace);
}

}  // namespace lumivane::report
