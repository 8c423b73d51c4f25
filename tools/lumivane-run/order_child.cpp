#include "order_child.hpp"

#include <cstdio>
#include <optional>

#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/report/json_view.hpp"
#include "lumivane/run/observe_run.hpp"
#include "lumivane/run/observe_webkit.hpp"
#include "lumivane/run/page_clock.hpp"
#include "lumivane/run/worker_main.hpp"
#include "lumivane/trace/run_trace.hpp"
#include "lumivane/trace/trace_file.hpp"
#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/verdict/order_verdict.hpp"
#include "lumivane/verdict/run_binding.hpp"
#include "lumivane/visual/amounts_file.hpp"
#include "lumivane/visual/clock_seed.hpp"
#include "lumivane/work/types.hpp"
#include "lumivane/work/work_refusal.hpp"
#include "platform/context.hpp"
#include "platform/files.hpp"

namespace lumivane::runcmd {

namespace {

constexpr const char* kResultFile = "/result.json";
// The worker's own exit status for a run that printed no result.
constexpr int kWorkerNoResult = 2;

int say(int status, const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return status;
}

// Whether the trace shows no phase at all, so the run never served a file.
bool nothingStarted(std::string_view traceJSON) {
  auto tree = platform::json::parseValueTree(traceJSON);
  return tree && report::jsonview::array(*tree, "phases").empty();
}

platform::Result<void> writeRunRecord(const ChildJob& job, std::string_view work, std::string_view result,
                                      int exitStatus) {
  const auto run = verdict::runRecordOf(work, result, verdict::screenshotIn(job.orderDir).value_or(std::nullopt),
                                        exitStatus, baseline::framesDigestIn(job.orderDir).value_or(""),
                                        job.steppedClock ? verdict::kSteppedClock : verdict::kRealClock,
                                        visual::amountsDigestIn(job.orderDir).value_or(""),
                                        job.webkit ? kEngineWebKit : kEngineChromium);
  return platform::writeFilePrivate(job.orderDir + "/" + verdict::kRunRecordFile, verdict::writeRunRecord(run));
}

// Each engine draws its own pixels, so its approved images are kept in a
// folder of their own: WebKit's inside the baseline directory, where no key
// of Chromium's can lie, and Chromium's where they always were.
visual::BaselineSettings baselineOf(const ChildJob& job) {
  visual::BaselineSettings settings = job.baseline;
  if (job.webkit && !settings.dir.empty()) settings.dir += "/" + std::string(kEngineWebKit);
  return settings;
}

}  // namespace

std::string refusalText(std::string_view raw, const platform::Error& decodeError) {
  const std::string why = explainWorkRefusal(raw);
  return "work order refused: " + (why.empty() ? decodeError.text() : why);
}

int runChild(const ChildJob& job) {
  auto raw = platform::readFileCapped(job.work, WorkReadCap);
  if (!raw) return say(kChildRefused, "work order unreadable: " + raw.error().text());
  auto work = DecodeWork(*raw);
  if (!work) {
    (void)writeRunRecord(job, *raw, "", kWorkerNoResult);
    return say(kChildRefused, refusalText(*raw, work.error()));
  }

  // The same overall deadline as the worker; SIGTERM from the parent cancels
  // the run so the browser is shut down and the partial record still written.
  const platform::Context root = platform::signalContext(platform::Context::background());
  const platform::Context overall = root.withTimeout(kOverallDeadline);

  RunTrace trace;
  std::optional<PageClock> clock;
  if (job.steppedClock) {
    const std::string seed = visual::clockSeedOf(*work);
    clock.emplace(seed);
    trace.clock({.name = std::string(verdict::kSteppedClock), .seed = seed, .frameMs = kClockFrameMs});
  } else {
    trace.clock({.name = std::string(verdict::kRealClock)});
  }
  auto frames =
      FrameRecorder::create(job.orderDir + "/" + baseline::kFramesFolder, job.orderDir + "/" + visual::kAmountsFile,
                            work->scenario.events ? work->scenario.events->size() : 0, &trace);
  if (!frames) return say(kChildIncomplete, "frames: " + frames.error().text());
  auto result = job.webkit ? ObserveWebKit(overall, job.frontend, job.orderDir, *work, &trace, &*frames)
                           : Observe(overall, job.browser, job.frontend, job.orderDir, *work, nullptr, &trace, &*frames,
                                     clock ? &*clock : nullptr);
  const std::string traceText = trace.json();
  auto wroteTrace = platform::writeFilePrivate(job.orderDir + "/" + kTraceFile, traceText);
  if (!result) {
    // Best effort: the run failed already, and that is what gets reported.
    (void)writeRunRecord(job, *raw, "", kWorkerNoResult);
    // The work order's own rules (schema, budget, entry, scenario) are
    // checked before anything is served: a refusal then is the order's fault.
    if (result.error().is(ErrInvalid) && nothingStarted(traceText)) {
      return say(kChildRefused, refusalText(*raw, result.error()));
    }
    return say(kChildIncomplete, "browser observation could not complete: " + result.error().text());
  }
  if (!wroteTrace) return say(kChildIncomplete, "trace.json: " + wroteTrace.error().text());
  const std::string printed = printResult(*result);
  if (auto w = platform::writeFilePrivate(job.orderDir + kResultFile, printed); !w) {
    return say(kChildIncomplete, "result.json: " + w.error().text());
  }
  if (auto w = writeRunRecord(job, *raw, printed, 0); !w) return say(kChildIncomplete, "run.json: " + w.error().text());

  // Judged from the files as they now lie in the order's folder, as a
  // verifier sees them later, not from what this process holds in memory.
  auto binding = verdict::bindingInFolder(job.work, job.orderDir);
  if (!binding) return say(kChildIncomplete, "binding: " + binding.error().text());
  auto judged = verdict::judgeOrder({&*work, &*result, std::move(*binding), job.orderDir, traceText, baselineOf(job)});
  if (!judged) return say(kChildIncomplete, "verification: " + judged.error().text());
  if (auto w =
          platform::writeFilePrivate(job.orderDir + "/" + verdict::kVerdictFile, verdict::verdictFileJSON(*judged));
      !w) {
    return say(kChildIncomplete, "verdict.json: " + w.error().text());
  }
  return judged->report.passed ? kChildPassed : kChildFailed;
}

}  // namespace lumivane::runcmd
