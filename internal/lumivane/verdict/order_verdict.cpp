#include "lumivane/verdict/order_verdict.hpp"

#include <algorithm>

#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/verdict/run_causes.hpp"
#include "lumivane/visual/amounts.hpp"
#include "lumivane/visual/baseline_check.hpp"
#include "lumivane/visual/presented.hpp"
#include "platform/files.hpp"
#include "platform/json_value.hpp"

namespace lumivane::verdict {

namespace {

namespace json = platform::json;

constexpr std::string_view kEventsCheck = "browser.events";

// After the first mismatch the page and the saved round are out of step, so
// later comparisons repeat the same story; a few are enough.
constexpr std::size_t kMismatchesShown = 3;

const json::Value* member(const json::Value& v, std::string_view key) {
  const auto* o = std::get_if<json::Value::Object>(&v.v);
  if (o == nullptr) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

// A string member as it is; any other value as its JSON text; "" when absent.
std::string text(const json::Value& v, std::string_view key) {
  const auto* m = member(v, key);
  if (m == nullptr || std::holds_alternative<std::nullptr_t>(m->v)) return "";
  if (const auto* s = std::get_if<std::string>(&m->v)) return *s;
  return json::writeValueTree(*m);
}

}  // namespace

std::vector<std::string> traceMismatches(std::string_view traceJSON) {
  std::vector<std::string> out;
  std::size_t more = 0;
  auto tree = json::parseValueTree(traceJSON);
  if (!tree) return out;
  const auto* list = member(*tree, "comparisons");
  const auto* comparisons = list ? std::get_if<json::Value::Array>(&list->v) : nullptr;
  if (comparisons == nullptr) return out;
  for (const auto& c : *comparisons) {
    const auto* match = member(c, "match");
    if (match == nullptr || *match == json::Value(true)) continue;
    if (out.size() == kMismatchesShown) {
      ++more;
      continue;
    }
    const auto* saved = member(c, "saved");
    const auto* presented = member(c, "presented");
    const std::string path = text(c, "path");
    out.push_back("event " + text(c, "index") + " (" + text(c, "type") + "): presented differs " +
                  (path.empty() ? std::string("as a whole") : "at " + path) + ": saved " +
                  (saved ? json::writeValueTree(*saved) : "nothing") + ", presented " +
                  (presented ? json::writeValueTree(*presented) : "nothing"));
  }
  if (more > 0) out.push_back("and " + std::to_string(more) + " more comparisons that differ");
  return out;
}

Result<OrderVerdict> judgeOrder(const OrderEvidence& e) {
  OrderVerdict v;
  LV_ASSIGN_OR_RETURN(v.report, verifyEvidence(*e.work, *e.result));
  if (e.binding) addBinding(v.report, *e.binding);
  std::optional<visual::Judgement> shown;
  if (!e.folder.empty()) {
    auto screenshot = screenshotIn(e.folder);
    if (!screenshot) return platform::fail(platform::wrapPrefix("screenshot beside the result: ", screenshot.error()));
    auto judged = visual::presentedInFolder(e.folder, *screenshot);
    if (!judged) return platform::fail(platform::wrapPrefix("frames beside the result: ", judged.error()));
    shown = std::move(*judged);
    if (shown) visual::addPresented(v.report, *shown);
  }
  // Amounts are read only by runs that keep frames, and kept beside them.
  std::optional<visual::AmountsJudgement> amounts;
  if (shown) {
    auto reads = visual::readAmountsIn(e.folder);
    if (!reads) return platform::fail(platform::wrapPrefix("amounts beside the result: ", reads.error()));
    amounts = visual::judgeAmounts(*e.work, *reads);
    visual::addAmounts(v.report, *amounts);
    v.amounts = amounts->boxes;
  }
  std::optional<visual::BaselineJudgement> compared;
  if (!e.baseline.dir.empty()) {
    auto judged = visual::judgeBaseline(e.baseline, *e.work, e.folder, v.report.passed, e.result->runtime);
    if (!judged) return platform::fail(platform::wrapPrefix("baseline " + e.baseline.dir + ": ", judged.error()));
    compared = std::move(*judged);
    visual::addBaseline(v.report, *compared);
    v.frames = compared->frames;
  }
  v.explanations = explain(*e.work, *e.result, v.report);
  for (auto& x : v.explanations) {
    if (x.ok) continue;
    if (e.binding && x.id == kBindingCheck) x.differences = e.binding->differences;
    if (shown && x.id == visual::kPresentedCheck) x.differences = shown->differences;
    if (compared && x.id == visual::kBaselineCheck) x.differences = compared->differences;
    if (amounts && x.id == visual::kAmountsCheck) x.differences = amounts->differences;
    // The trace saw what the page presented, which the result keeps only as
    // digests: its comparisons, first, say where an event differs and how.
    if (x.id == kEventsCheck) {
      auto sentences = traceMismatches(e.traceJSON);
      x.differences.insert(x.differences.begin(), sentences.begin(), sentences.end());
    }
  }
  if (!v.report.passed && !e.traceJSON.empty()) v.causes = runCausesOfText(e.traceJSON);
  return v;
}

std::string failingDetail(const releaseqa::Check& check, const std::vector<std::string>& differences) {
  std::string lead = "Failed";
  if (!differences.empty()) {
    lead += ": " + differences.front();
    if (differences.size() > 1) lead += " (and " + std::to_string(differences.size() - 1) + " more)";
  }
  lead += ". ";
  // The baseline's detail is this run's own count of frames, which already
  // says how many differ; every other detail is the check's fixed sentence
  // of what passing means.
  if (check.id == visual::kBaselineCheck) return lead + check.detail;
  return lead + std::string(kPassesWhen) + check.detail;
}

std::string verdictFileJSON(const OrderVerdict& v) {
  VerdictFile file;
  static_cast<releaseqa::Report&>(file) = v.report;
  // Read by people and shown by every report: a failing check leads with
  // what failed. The verifier's own record keeps the fixed sentences.
  for (auto& c : file.checks) {
    if (c.status != "fail") continue;
    static const std::vector<std::string> kNone;
    const auto x = std::find_if(v.explanations.begin(), v.explanations.end(),
                                [&](const CheckExplanation& e) { return e.id == c.id; });
    c.detail = failingDetail(c, x == v.explanations.end() ? kNone : x->differences);
  }
  for (const auto& x : v.explanations) {
    for (const auto& d : x.differences) file.differences.push_back({x.id, d});
  }
  file.frames = v.frames;
  file.amounts = v.amounts;
  std::string out = json::writeRecord(file, json::AbsentList::EmptyArray);
  out.push_back('\n');
  return out;
}

Result<VerdictFile> readVerdictFile(std::string_view text) {
  VerdictFile file;
  if (auto read = json::readRecord(text, file, json::Unknown::Ignore); !read) {
    return platform::fail(platform::wrapPrefix(std::string(kVerdictFile) + ": ", read.error()));
  }
  return file;
}

Result<std::optional<std::string>> readVerdictText(const std::string& dir) {
  return platform::readFileIfPresent(dir + "/" + kVerdictFile, kVerdictReadCap);
}

Result<VerdictFile> readVerdictIn(const std::string& dir) {
  LV_ASSIGN_OR_RETURN(const auto text, readVerdictText(dir));
  if (!text) return platform::fail(dir + "/" + kVerdictFile + ": missing");
  return readVerdictFile(*text);
}

}  // namespace lumivane::verdict
