#include "order_outcome.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include "lumivane/report/check_differences.hpp"
#include "lumivane/report/json_view.hpp"
#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/verdict/run_binding.hpp"
#include "lumivane/verdict/run_causes.hpp"
#include "lumivane/visual/presented.hpp"
#include "lumivane/work/types.hpp"
#include "order_child.hpp"
#include "platform/files.hpp"
#include "platform/json_value.hpp"

namespace lumivane::runcmd {

namespace {

namespace json = platform::json;

constexpr std::size_t kMaxErrorBytes = 4096;
constexpr std::size_t kMaxTraceBytes = 64 << 20;
constexpr const char* kFailStatus = "fail";

// What the child said on standard error, trimmed; the file goes when empty.
std::string childError(const std::string& orderDir) {
  const std::string path = orderDir + "/stderr.txt";
  std::string text = platform::readFileOrEmpty(path, kMaxErrorBytes);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) ::unlink(path.c_str());
  return text;
}

// " (in phase ..., budget ...)" from the trace's last failure record, the
// one that ended the run, if any.
std::string failurePlace(const std::string& orderDir) {
  auto tree = json::parseValueTree(platform::readFileOrEmpty(orderDir + "/trace.json", kMaxTraceBytes));
  const auto failures = tree ? verdict::traceFailures(*tree) : std::vector<verdict::TraceFailure>{};
  if (failures.empty() || failures.back().phase.empty()) return "";
  const auto& f = failures.back();
  return " (in phase \"" + f.phase + "\"" + (f.budget.empty() ? "" : ", " + f.budget) + ")";
}

// Failing checks and what differs, from the order's own files.
void readVerdict(const OrderJob& job, OrderOutcome& o) {
  releaseqa::Report report;
  if (!json::readRecord(platform::readFileOrEmpty(job.orderDir + "/verdict.json", WorkReadCap), report,
                        json::Unknown::Ignore)) {
    o.verdict = kError;
    o.error = "verdict.json unreadable";
    return;
  }
  for (const auto& c : report.checks) {
    if (c.status == kFailStatus) o.failing.push_back(c.id);
  }
  auto raw = platform::readFileCapped(job.work, WorkReadCap);
  auto work = raw ? DecodeWork(*raw) : platform::Result<Work>(platform::fail(ErrInvalid));
  auto result = verdict::decodeResult(platform::readFileOrEmpty(job.orderDir + "/result.json", WorkReadCap));
  if (!work || !result) return;
  auto diffs =
      checkDifferences(*work, *result, report, platform::readFileOrEmpty(job.orderDir + "/trace.json", kMaxTraceBytes));
  // Which digest the run record disagrees with is known only from the files.
  if (auto binding = verdict::bindingInFolder(job.work, job.orderDir); binding && !binding->differences.empty()) {
    std::erase_if(diffs, [](const Difference& d) { return d.check == verdict::kBindingCheck; });
    for (auto& s : binding->differences) diffs.push_back({std::string(verdict::kBindingCheck), std::move(s)});
  }
  if (auto notes = platform::readFileCapped(job.orderDir + kBaselineNotes, kMaxErrorBytes * 16)) {
    std::erase_if(diffs, [](const Difference& d) { return d.check == visual::kBaselineCheck; });
    std::string_view rest = *notes;
    while (!rest.empty()) {
      const auto nl = rest.find('\n');
      diffs.push_back({std::string(visual::kBaselineCheck), std::string(rest.substr(0, nl))});
      rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    }
  }
  if (auto shown = visual::presentedInFolder(job.orderDir); shown && *shown) {
    std::erase_if(diffs, [](const Difference& d) { return d.check == visual::kPresentedCheck; });
    for (auto& s : (*shown)->differences) diffs.push_back({std::string(visual::kPresentedCheck), std::move(s)});
  }
  if (diffs.size() > kMaxDifferences) diffs.resize(kMaxDifferences);
  o.differences = std::move(diffs);
}

}  // namespace

OrderOutcome incompleteOutcome(const OrderJob& job, std::string error) {
  OrderOutcome o;
  o.name = job.name;
  o.work = job.work;
  o.verdict = kError;
  o.exit = kExitIncomplete;
  o.error = std::move(error);
  return o;
}

OrderOutcome outcomeOf(const OrderJob& job, const ChildStatus& status) {
  OrderOutcome o = incompleteOutcome(job, childError(job.orderDir));
  const int ws = status.waitStatus;
  if (status.overran || status.stopped) {
    const std::string why = status.overran ? "overran its time (" + std::to_string(status.allowed.count() / 1000) +
                                                 " s with the margin) and was stopped"
                                           : "stopped: the batch was interrupted";
    o.error = o.error.empty() ? why : why + "; " + o.error;
  } else if (ws == -1 || !WIFEXITED(ws)) {
    const std::string why = ws != -1 && WIFSIGNALED(ws)
                                ? "the order's process ended by signal " + std::to_string(WTERMSIG(ws))
                                : "the order's process could not be waited for";
    o.error = o.error.empty() ? why : why + "; " + o.error;
  } else {
    switch (WEXITSTATUS(ws)) {
      case kChildPassed: o.verdict = kPassed; break;
      case kChildFailed: o.verdict = kFailed; break;
      case kChildRefused: o.verdict = kRefused; break;
      default:
        if (o.error.empty()) o.error = "the order's process ended with status " + std::to_string(WEXITSTATUS(ws));
    }
  }
  if (o.verdict == kPassed || o.verdict == kFailed) {
    o.error.clear();
    readVerdict(job, o);
  } else if (o.verdict == kError) {
    o.error += failurePlace(job.orderDir);
  }
  if (auto trace = json::parseValueTree(platform::readFileOrEmpty(job.orderDir + "/trace.json", kMaxTraceBytes))) {
    if (auto c = verdict::traceConditions(*trace)) {
      o.conditions = c->text();
      o.starved = c->starved;
    }
    if (o.verdict == kFailed || o.verdict == kError) o.causes = verdict::runCauses(*trace);
  }
  o.exit = exitOfVerdict(o.verdict);
  return o;
}

}  // namespace lumivane::runcmd
