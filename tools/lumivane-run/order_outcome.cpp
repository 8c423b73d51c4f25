#include "order_outcome.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include "lumivane/report/order_facts.hpp"
#include "lumivane/trace/trace_file.hpp"
#include "lumivane/verdict/order_verdict.hpp"
#include "lumivane/verdict/run_causes.hpp"
#include "order_child.hpp"
#include "platform/files.hpp"
#include "platform/json_value.hpp"

namespace lumivane::runcmd {

namespace {

namespace json = platform::json;

constexpr std::size_t kMaxErrorBytes = 4096;

// What the child said on standard error, trimmed; the file goes when empty.
std::string childError(const std::string& orderDir) {
  const std::string path = orderDir + "/stderr.txt";
  // Its first few kilobytes: what a child says of itself fits, a flood is cut.
  std::string text = platform::readFileCapped(path, kMaxErrorBytes).value_or("");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) ::unlink(path.c_str());
  return text;
}

// " (in phase ..., budget ...)" from the trace's last failure record, the
// one that ended the run, if any.
std::string failurePlace(const json::Value* trace) {
  const auto failures = trace ? verdict::traceFailures(*trace) : std::vector<verdict::TraceFailure>{};
  if (failures.empty() || failures.back().phase.empty()) return "";
  const auto& f = failures.back();
  return " (in phase \"" + f.phase + "\"" + (f.budget.empty() ? "" : ", " + f.budget) + ")";
}

// Failing checks and what differs, as the order's child wrote them in
// verdict.json: read, never judged again.
void readVerdict(const OrderJob& job, OrderOutcome& o) {
  auto file = verdict::readVerdictIn(job.orderDir);
  if (!file) {
    o.verdict = kError;
    o.error = file.error().text();
    return;
  }
  addVerdictFacts(o, *file);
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
  // The trace is parsed once, for where a run failed, how the page ran and
  // why the run ended.
  const auto trace = readTraceIn(job.orderDir);
  const json::Value* tree = trace && *trace ? &(*trace)->tree : nullptr;
  if (o.verdict == kPassed || o.verdict == kFailed) {
    o.error.clear();
    readVerdict(job, o);
  } else if (o.verdict == kError) {
    o.error += failurePlace(tree);
  }
  // A trace the child wrote and that cannot be read back leaves the run's
  // account incomplete, whatever its verdict said.
  if (!trace) {
    o.verdict = kError;
    o.error = o.error.empty() ? trace.error().text() : o.error + "; " + trace.error().text();
  }
  if (tree) addTraceFacts(o, *tree);
  o.exit = exitOfVerdict(o.verdict);
  return o;
}

}  // namespace lumivane::runcmd
