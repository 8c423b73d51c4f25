#include "lumivane/approval/approve_report.hpp"

#include <algorithm>
#include <set>
#include <variant>

#include "lumivane/report/report_files.hpp"
#include "lumivane/report/summary.hpp"
#include "lumivane/trace/trace_file.hpp"
#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/verdict/order_verdict.hpp"
#include "lumivane/verdict/run_binding.hpp"
#include "lumivane/visual/baseline_check.hpp"
#include "lumivane/work/types.hpp"
#include "platform/file_name.hpp"
#include "platform/files.hpp"

namespace lumivane::approval {

namespace {

constexpr const char* kPassStatus = "pass";
// A summary lists every order of a release of thousands, each in a few
// hundred bytes.
constexpr std::size_t kSummaryReadCap = std::size_t{64} << 20;

struct Refusal {
  std::string why;
};

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : std::string(between)) + p;
  return s;
}

// The checks a verdict judged, by id, besides the baseline's, which is the
// one approving may change.
std::vector<std::pair<std::string, std::string>> otherChecks(const std::vector<releaseqa::Check>& checks) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& c : checks) {
    if (c.id != visual::kBaselineCheck) out.emplace_back(c.id, c.status);
  }
  std::ranges::sort(out);
  return out;
}

struct Verified {
  Work work;
  std::string runtime;  // the result's, which names the engine's folder in the baseline
};

// Whether the order's outcome may be approved: its files bound to their
// record, every other check passing when judged again from them, and the
// report's verdict saying the same. The work order, decoded, and the
// result's runtime, as they were judged, when it may.
std::variant<Verified, Refusal> verifiedOutcome(const report::OrderOutcome& o, const std::string& dir) {
  if (o.verdict != report::kPassed && o.verdict != report::kFailed) {
    return Refusal{"its run did not complete (" + o.verdict + (o.error.empty() ? "" : ": " + o.error) + ")"};
  }
  auto raw = platform::readFileCapped(o.work, WorkReadCap);
  if (!raw) {
    return Refusal{"its work order " + o.work + " cannot be read (" + raw.error().text() +
                   "); approve from the folder the run was made in"};
  }
  auto work = DecodeWork(*raw);
  if (!work) return Refusal{"its work order " + o.work + " does not decode: " + work.error().text()};
  auto binding = verdict::bindingInFolder(o.work, dir);
  if (!binding) return Refusal{"its files cannot be bound to its run record: " + binding.error().text()};
  if (binding->check.status != kPassStatus) {
    return Refusal{"its files do not match its run record: " + joined(binding->differences, "; ")};
  }
  auto resultText = platform::readFileCapped(dir + "/result.json", WorkReadCap);
  if (!resultText) return Refusal{"result.json: " + resultText.error().text()};
  auto result = verdict::decodeResult(*resultText);
  if (!result) return Refusal{"result.json: " + result.error().text()};
  auto trace = readTraceIn(dir);
  if (!trace) return Refusal{trace.error().text()};
  const std::string traceText = *trace ? (*trace)->text : std::string();
  auto judged = verdict::judgeOrder({&*work, &*result, std::move(*binding), dir, traceText, {}});
  if (!judged) return Refusal{"it cannot be judged again: " + judged.error().text()};
  std::vector<std::string> failing;
  for (const auto& c : judged->report.checks) {
    if (c.status != kPassStatus) failing.push_back(c.id);
  }
  if (!failing.empty()) return Refusal{"it failed " + joined(failing, ", ") + ", which approving does not settle"};
  auto recorded = verdict::readVerdictIn(dir);
  if (!recorded) return Refusal{recorded.error().text()};
  if (otherChecks(recorded->checks) != otherChecks(judged->report.checks)) {
    return Refusal{std::string(verdict::kVerdictFile) + " does not say what its files show"};
  }
  return Verified{std::move(*work), result->runtime};
}

// A name the report gives an order folder: one path component of file-name
// bytes. A summary edited to name another would have the order's files read
// from outside the report.
bool folderName(const std::string& name) {
  return !name.empty() && name.find_first_not_of('.') != std::string::npos && platform::fileNameSafe(name) == name;
}

// The orders the request names, in the report's order.
Result<std::vector<const report::OrderOutcome*>> selected(const ApprovalRequest& r, const report::Summary& s) {
  for (const auto& o : s.orders) {
    if (!folderName(o.name)) return platform::fail("the report names an order \"" + o.name + "\", no folder of it");
  }
  std::set<std::string> names;
  for (const auto& name : r.orders) {
    if (std::ranges::none_of(s.orders, [&](const auto& o) { return o.name == name; })) {
      return platform::fail("the report has no order " + name);
    }
    names.insert(name);
  }
  for (const auto& id : r.changes) {
    const auto g = std::ranges::find(s.changes, id, &report::ChangeGroup::change);
    if (g == s.changes.end()) return platform::fail("the report lists no change " + id);
    for (const auto& f : g->frames) names.insert(f.order);
  }
  std::vector<const report::OrderOutcome*> out;
  for (const auto& o : s.orders) {
    if (r.allPassing || names.contains(o.name)) out.push_back(&o);
  }
  return out;
}

// The order's changes that the request did not name: approving the order
// approves them too, which the reviewer should hear.
std::string unnamedChanges(const ApprovalRequest& r, const report::OrderOutcome& o) {
  if (r.changes.empty()) return "";
  std::set<std::string> others;
  for (const auto& c : o.changes) {
    if (std::ranges::find(r.changes, c.change) == r.changes.end()) others.insert(c.change);
  }
  if (others.empty()) return "";
  return "it also shows change " + joined({others.begin(), others.end()}, ", change ") + ", approved with it";
}

}  // namespace

Result<std::vector<OrderDecision>> approveFromReport(const ApprovalRequest& request) {
  const std::string summaryPath = request.report + "/summary.json";
  auto text = platform::readFileCapped(summaryPath, kSummaryReadCap);
  if (!text) return platform::fail(summaryPath + ": " + text.error().text());
  auto summary = report::readSummary(*text);
  if (!summary) return platform::fail(platform::wrapPrefix(summaryPath + ": ", summary.error()));
  LV_ASSIGN_OR_RETURN(const auto orders, selected(request, *summary));

  std::vector<OrderDecision> decisions;
  for (const auto* o : orders) {
    OrderDecision d{.order = o->name};
    const std::string dir = report::orderDir(request.report, o->name);
    auto verified = verifiedOutcome(*o, dir);
    if (auto* refused = std::get_if<Refusal>(&verified)) {
      d.note = refused->why;
      decisions.push_back(std::move(d));
      continue;
    }
    const Verified& v = std::get<Verified>(verified);
    auto entry = visual::approveRun(request.baseline, v.work, dir, v.runtime);
    if (!entry) return platform::fail(platform::wrapPrefix("baseline " + request.baseline + ": ", entry.error()));
    d.approved = true;
    d.frames = static_cast<std::int64_t>(entry->frames.size());
    d.note = unnamedChanges(request, *o);
    decisions.push_back(std::move(d));
  }
  return decisions;
}

}  // namespace lumivane::approval
