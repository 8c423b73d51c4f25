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
  // Every one, unlike the differences: a change is approved by the frames
  // it is on, and a group that left some out would approve too little.
  for (const auto& f : file.frames) {
    if (!f.change.empty()) o.changes.push_back({f.name, f.change, f.changeSummary});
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
