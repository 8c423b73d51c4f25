/*
 * Turns one copied outcome folder into a passed, failed or error outcome for the report.
 * judgeOutcome goes through a chain of gates (trace, refused files, result.json, binding,
 * judgement), and the first that gives way ends it with an error outcome holding the reason. Each
 * outcome leaves through the finish lambda, so the trace's facts reach failed and error outcomes
 * too. Only trouble writing verdict.json or reading its text back fails the call itself.
 */
#include "lumivane/gather/judge_outcome.hpp"

#include "lumivane/report/json_view.hpp"
#include "lumivane/report/order_facts.hpp"
#include "lumivane/trace/trace_file.hpp"
#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/verdict/order_verdict.hpp"
#include "lumivane/visual/presented.hpp"
#include "platform/files.hpp"
#include "platform/json_value.hpp"

namespace lumivane::gather {

namespace {

namespace json = platform::json;

constexpr const char* kPassStatus = "pass";
constexpr const char* kEventFrame = "event";

// What a job's failure.json says, or that there is no result at all.
std::string noResult(const std::string& dir) {
  constexpr const char* kNoResult = "the run left no result.json";
  auto failure = platform::readFileIfPresent(dir + "/failure.json", WorkReadCap);
  if (!failure) return std::string(kNoResult) + ", and " + failure.error().text();
  // An absent failure.json becomes empty text here, which holds no error to quote, so the plain
  // sentence stands; one that is there but cannot be read has already added its own reason above.
  auto tree = json::parseValueTree(failure->value_or(""));
  const std::string said = tree ? report::jsonview::text(*tree, "error") : "";
  return said.empty() ? std::string(kNoResult) : "the run printed no result: " + said;
}

// For an outcome that could not be judged: kError with the incomplete exit code, kept apart from
// kFailed, which needs a finished judgement.
report::OrderOutcome errorOutcome(const KnownOrder& order, std::string error) {
  report::OrderOutcome o;
  o.name = order.name;
  o.work = order.path;
  o.verdict = report::kError;
  o.exit = report::kExitIncomplete;
  o.error = std::move(error);
  return o;
}

void addRunFacts(report::OrderOutcome& o, const json::Value& trace) {
  report::addTraceFacts(o, trace);
  // The machine that ran it measured its time; the trace's last phase is
  // where the run stood when it ended.
  const auto& phases = report::jsonview::array(trace, "phases");
  // Phases at 0, 1200 and 5400 give 5400: the last atMs is taken as it stands, not summed. With no
  // phases wallMs is left alone.
  if (!phases.empty()) o.wallMs = static_cast<std::int64_t>(report::jsonview::number(phases.back(), "atMs"));
}

std::set<std::string> typesOnScreen(const json::Value& trace) {
  namespace view = report::jsonview;
  std::set<std::string> types;
  for (const auto& f : view::array(trace, "frames")) {
    // One good frame is enough for its type: of two frames of a type, one late and one not, the
    // second still puts the type in the set.
    if (view::text(f, "kind") == kEventFrame && !view::isTrue(f, "late") && !view::isTrue(f, "sameTask")) {
      types.insert(view::text(f, "type"));
    }
  }
  return types;
}

}  // namespace

platform::Result<JudgedOutcome> judgeOutcome(const KnownOrder& order, const std::string& dir,
                                             const std::vector<std::string>& refused,
                                             const visual::BaselineSettings& baseline) {
  const auto trace = readTraceIn(dir);
  // Null both when the trace is absent and when it cannot be read, but only the second is an error
  // below; an absent trace is judged with empty text.
  const TraceFile* kept = trace && *trace ? &**trace : nullptr;
  const std::string traceText = kept ? kept->text : std::string();
  auto finish = [&](report::OrderOutcome o) {
    JudgedOutcome j;
    if (kept) addRunFacts(o, kept->tree);
    j.outcome = std::move(o);
    return j;
  };
  // The trace says where a run failed and which frames were still changing:
  // one that is there and cannot be read never lets its outcome pass.
  if (!trace) return finish(errorOutcome(order, trace.error().text()));
  if (!refused.empty()) {
    std::string why = "files refused:";
    for (const auto& r : refused) why += " " + r + ";";
    why.pop_back();
    return finish(errorOutcome(order, why));
  }
  auto raw = platform::readFileCapped(dir + "/result.json", WorkReadCap);
  if (!raw) return finish(errorOutcome(order, noResult(dir)));
  auto result = verdict::decodeResult(*raw);
  if (!result) return finish(errorOutcome(order, "result.json: " + result.error().text()));
  auto binding = verdict::bindingInFolder(order.path, dir);
  if (!binding) return finish(errorOutcome(order, "binding: " + binding.error().text()));
  auto judged = verdict::judgeOrder({&order.work, &*result, std::move(*binding), dir, traceText, baseline});
  if (!judged) return finish(errorOutcome(order, "verification: " + judged.error().text()));
  const std::string verdictText = verdict::verdictFileJSON(*judged);
  LV_TRY(platform::writeFileShared(dir + "/" + verdict::kVerdictFile, verdictText));

  report::OrderOutcome o;
  o.name = order.name;
  o.work = order.path;
  o.verdict = judged->report.passed ? report::kPassed : report::kFailed;
  o.exit = report::exitOfVerdict(o.verdict);
  // What it wrote is read back, as lumivane-run reads its order child's.
  LV_ASSIGN_OR_RETURN(const auto file, verdict::readVerdictFile(verdictText));
  report::addVerdictFacts(o, file);
  JudgedOutcome j = finish(std::move(o));
  for (const auto& c : judged->report.checks) {
    if (c.id == visual::kPresentedCheck) j.presentedOnScreen = c.status == kPassStatus;
  }
  // The set stays empty unless the check passed, so a type found in it rests on a passed check.
  if (j.presentedOnScreen && kept) j.typesOnScreen = typesOnScreen(kept->tree);
  return j;
}

}  // namespace lumivane::gather
