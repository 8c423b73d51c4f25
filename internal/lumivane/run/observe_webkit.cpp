/*
 * Carries out one work order in a WebKit page and returns the filled result record, leaving a
 * screenshot in the output directory. observeRun starts the origin and then the page, which is
 * given the origin's address as its proxy too, navigates, has driveRound play the round and ends
 * with finalPhase. Set-up errors end the run at once, while most drive errors become a problem in
 * the record and the final phase still follows. The observer's result is filled along the way and
 * moved out at the end.
 */
#include "lumivane/run/observe_webkit.hpp"

#include <algorithm>
#include <chrono>

#include "lumivane/observer/observer.hpp"
#include "lumivane/origin/server.hpp"
#include "lumivane/run/driver.hpp"
#include "lumivane/run/navigation.hpp"
#include "lumivane/run/page_bridge.hpp"
#include "lumivane/run/page_capture.hpp"
#include "lumivane/run/page_guard.hpp"
#include "lumivane/run/page_view.hpp"
#include "lumivane/run/webkit_session.hpp"
#include "lumivane/webkit/webkit_page.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"

namespace lumivane {

namespace {

using namespace std::chrono_literals;

const Error ErrFrontendRefused{"a front-end file no longer matches the work order's manifest"};

// An evaluation the page does not answer in this long ends its web
// process: a share of the budget, so a page stuck in a loop is ended, and
// said to be, well before the budget runs out.
std::chrono::milliseconds answerDeadlineFor(const Work& work) {
  // With timeoutMs 30000 this gives 10 s; 3000 would give 1 s and is raised to 2 s, and 90000
  // would give 30 s and is cut to 15 s.
  return std::clamp(std::chrono::milliseconds(work.timeoutMs / 3), std::chrono::milliseconds(2s),
                    std::chrono::milliseconds(15s));
}

void phase(RunTrace* trace, std::string_view name) {
  if (trace != nullptr) trace->phase(name);
}

Result<void> finalPhase(const platform::Context& final, WebKitPage& page, WebKitSession& session, observer& obs,
                        const releaseqa::Profile& requested, const std::string& outputDir, FrameRecorder* frames) {
  Viewport vp;
  auto probed = page.evaluate(final, kViewportProbe, kProbeWorld);
  // The value is written out as JSON and read back into the record, ignoring fields Viewport
  // lacks. A failure here costs only a problem entry; the screenshot is still taken.
  if (!probed || !json::readRecord(json::writeValueTree(*probed), vp, json::Unknown::Ignore)) {
    obs.problem(kProblemViewport);
  }
  recordViewport(obs, requested, vp);
  LV_ASSIGN_OR_RETURN(const std::string png, session.capturePNG(final, false));
  LV_TRY(platform::writeFilePrivate(outputDir + "/" + kScreenshotName, png));
  // Set after the write has succeeded, so the record does not name a file that could not be
  // written.
  obs.result.screenshot = File{kScreenshotName, static_cast<std::int64_t>(png.size()), Digest(png)};
  if (frames != nullptr) LV_TRY(frames->final(png));
  return {};
}

Result<BrowserResult> observeRun(const platform::Context& ctx, const std::string& frontendDir,
                                 const std::string& outputDir, const Work& work, RunTrace* trace,
                                 FrameRecorder* frames) {
  LV_TRY(checkWork(work));
  LV_ASSIGN_OR_RETURN(observer o, newObserver(work));
  o.trace = trace;

  // Released in reverse order: the page helper (its display and folder),
  // then the origin.
  LV_ASSIGN_OR_RETURN(const auto origin, serveReplay(ctx, frontendDir, work, trace, OriginMode::Proxy));
  const std::string originText = origin->origin();
  phase(trace, "origin ready");

  WebKitPageOptions options;
  options.tempParent = platform::tempDirectory();
  options.answerDeadline = answerDeadlineFor(work);
  LV_ASSIGN_OR_RETURN(const auto page, WebKitPage::start(ctx, options));
  if (trace != nullptr) trace->browserSpawned();
  o.result.runtime = std::string(kWebKitRuntimePrefix) + page->webkitVersion();

  // The budget starts counting here, so starting the origin and the page helper does not use up
  // timeoutMs.
  const platform::Context budget = ctx.withTimeout(std::chrono::milliseconds(work.timeoutMs));
  const auto& requested = work.scenario.profile;
  LV_ASSIGN_OR_RETURN(const ViewSize view, viewSizeOf(work));
  LV_TRY(page->open(budget, ViewOptions{.width = static_cast<int>(view.width),
                                        .height = static_cast<int>(view.height),
                                        .reducedMotion = requested.reducedMotion,
                                        .origin = originText,
                                        .proxy = originText}));
  // Must come before navigate, or the entry page would load without the bridge.
  LV_TRY(page->addDocumentStartScript(budget, kWebKitBridgeScript));
  phase(trace, "page configured");

  // The width also picks the device parameter: 600 gives "desktop", 599 "mobile".
  LV_ASSIGN_OR_RETURN(const std::string url, navigationURL(originText, work, view.width));
  LV_TRY(page->navigate(budget, url));
  phase(trace, "navigated");

  WebKitSession session(*page, o);
  // The pace keeps references to the session and the observer, so both must outlive the drive.
  RealPace pace(session, o, frames);
  auto onReady = [trace] { phase(trace, "adapter ready"); };
  AdapterCanCome canCome;
  // Without a trace or frames canCome stays empty, and a refused file does not cut the drive
  // short.
  if (trace != nullptr || frames != nullptr) {
    canCome = [&origin]() -> Result<void> {
      const auto refused = origin->firstRefusedFile();
      if (!refused || !refused->essential) return {};
      return platform::fail(
          platform::wrapReason(ErrFrontendRefused, refused->path + " (" + std::string(refused->reason) + ")"));
    };
  }
  if (auto drive = driveRound(budget, session, pace, o, work, onReady, canCome); !drive) {
    // A page whose web process ended leaves nothing to measure or show:
    // the run ends with why.
    if (drive.error().is(ErrPageUnresponsive) || drive.error().is(ErrPageCrashed) || drive.error().is(ErrHelperGone)) {
      // Returning here skips the final phase and the request counts.
      return platform::fail(drive.error());
    }
    o.problem(kDriveProblemPrefix + drive.error().text());
  }
  phase(trace, "final phase");

  // Derived from ctx without its cancellation, so a drive that used up its budget still leaves
  // time to measure the page.
  const platform::Context final = ctx.withoutCancel().withTimeout(kFinalPhase);
  LV_TRY(finalPhase(final, *page, session, o, requested, outputDir, frames));

  // Added to what the observer's result already holds, whereas the replay count is the origin's
  // alone.
  o.result.deniedRequests += origin->denied();
  o.result.replayRequests = origin->replays();
  phase(trace, "finished");
  return std::move(o.result);
}

}  // namespace

Result<BrowserResult> ObserveWebKit(const platform::Context& ctx, const std::string& frontendDir,
                                    const std::string& outputDir, const Work& work, RunTrace* trace,
                                    FrameRecorder* frames) {
  auto result = observeRun(ctx, frontendDir, outputDir, work, trace, frames);
  // An ended run budget alone leaves the reason empty; only ctx itself being done is named.
  if (!result && trace != nullptr)
    trace->failed(trace->lastPhase(), ctx.done() ? "overall deadline" : "", result.error().text());
  return result;
}

}  // namespace lumivane
