#include "lumivane/run/observe_run.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/cdp/cdp_replies.hpp"
#include "lumivane/observer/observer.hpp"
#include "lumivane/origin/server.hpp"
#include "lumivane/run/amount_read.hpp"
#include "lumivane/run/driver.hpp"
#include "lumivane/run/event_pump.hpp"
#include "lumivane/run/navigation.hpp"
#include "lumivane/run/page_bridge.hpp"
#include "lumivane/run/page_capture.hpp"
#include "lumivane/run/page_guard.hpp"
#include "lumivane/run/page_view.hpp"
#include "lumivane/run/profile_dir.hpp"
#include "lumivane/run/run_conditions.hpp"
#include "lumivane/work/manifest.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"

namespace lumivane {

namespace {

using namespace std::chrono_literals;
using replies::AttachedTarget;
using replies::CreatedTarget;
using replies::Version;

// A traced run that fails still tries for a screenshot, this long at most.
constexpr auto kFailureScreenshot = 2s;

const Error ErrFrontendRefused{"a front-end file no longer matches the work order's manifest"};

// The page set-up commands, in order; the fifth goes to the browser itself.
Result<void> configurePage(const platform::Context& budget, cdp& conn, const std::string& session,
                           const releaseqa::Profile& profile, std::int64_t width, std::int64_t height,
                           const std::string& userAgent, const PageClock* clock) {
  using Obj = json::Value::Object;
  using Arr = json::Value::Array;
  struct Command {
    const char* method;
    json::Value params;
    bool pageLevel;
  };
  const Command commands[] = {
      {"Page.enable", nullptr, true},
      {"Runtime.enable", nullptr, true},
      {"Log.enable", nullptr, true},
      {"Network.enable", nullptr, true},
      {"Browser.setDownloadBehavior", Obj{{"behavior", "deny"}}, false},
      {"Fetch.enable", Obj{{"patterns", Arr{Obj{{"urlPattern", "*"}, {"requestStage", "Request"}}}}}, true},
      {"Emulation.setDeviceMetricsOverride",
       Obj{{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", width < kMobileBelow}}, true},
      {"Emulation.setEmulatedMedia",
       Obj{{"features", Arr{Obj{{"name", "prefers-reduced-motion"},
                                {"value", profile.reducedMotion ? "reduce" : "no-preference"}}}}},
       true},
      {"Network.setUserAgentOverride", Obj{{"userAgent", userAgent}, {"acceptLanguage", profile.language}}, true},
      {"Runtime.addBinding", Obj{{"name", kBindingName}}, true},
      {"Page.addScriptToEvaluateOnNewDocument",
       Obj{{"source", clock != nullptr ? clock->script() : kDevToolsBridgeScript}}, true},
  };
  for (const auto& c : commands) {
    LV_TRY(conn.callRaw(budget, c.method, c.params, c.pageLevel ? session : std::string(), nullptr));
  }
  // A calendar that shows the same date and hour on every machine.
  if (clock != nullptr) {
    LV_TRY(conn.callRaw(budget, "Emulation.setTimezoneOverride", Obj{{"timezoneId", "UTC"}}, session, nullptr));
  }
  return {};
}

Result<void> probeViewport(const platform::Context& final, cdp& conn, const std::string& session,
                           const std::string& frameId, Viewport& vp) {
  replies::IsolatedWorld world;
  LV_TRY(conn.call(final, "Page.createIsolatedWorld",
                   json::Value::Object{{"frameId", frameId}, {"worldName", kProbeWorld}}, session, &world));
  return conn.evaluate(final, session, kViewportProbe, &vp, world.executionContextId);
}

// The viewport probe and the screenshot, under the final phase's own context.
// The page's main frame has the page target's id.
Result<void> finalPhase(const platform::Context& final, cdp& conn, const std::string& session,
                        const std::string& frameId, observer& obs, const releaseqa::Profile& requested,
                        const std::string& outputDir, FrameRecorder* frames) {
  Viewport vp;
  if (!probeViewport(final, conn, session, frameId, vp)) obs.problem(kProblemViewport);
  recordViewport(obs, requested, vp);

  // Read after the capture: the screenshot's page time is the one that
  // still stands, and reading does not move it.
  LV_ASSIGN_OR_RETURN(const std::string png, capturePNG(final, conn, session));
  std::optional<std::vector<TraceAmount>> amounts;
  if (frames != nullptr && frames->readsAmounts()) {
    if (auto read = frames->amountsOn(final, conn, session, png)) amounts = std::move(*read);
  }
  LV_TRY(platform::writeFilePrivate(outputDir + "/" + kScreenshotName, png));
  obs.result.screenshot = File{kScreenshotName, static_cast<std::int64_t>(png.size()), Digest(png)};
  if (frames != nullptr) LV_TRY(frames->final(png, std::move(amounts)));
  return {};
}

// How far one observation got: the run-timing marks, the trace's phases, and
// what the trace needs to say which budget ended a failed run.
struct Progress {
  RunMarks* marks = nullptr;
  RunTrace* trace = nullptr;
  FrameRecorder* frames = nullptr;
  PageClock* clock = nullptr;
  // Both stay empty until their phase begins; failed() relies on that to tell which limits were in
  // force.
  std::optional<platform::Context> budget;
  std::optional<platform::Context> final;
  std::int64_t timeoutMs = 0;

  // Without a phase only the time is taken, as for `start`. The browser's start goes to the trace
  // through browserSpawned() instead of phase().
  void mark(platform::Clock::time_point RunMarks::*at, std::string_view phase = {}) {
    if (marks != nullptr) marks->*at = platform::Clock::now();
    if (trace == nullptr || phase.empty()) return;
    if (at == &RunMarks::browserStarted) {
      trace->browserSpawned();
    } else {
      trace->phase(phase);
    }
  }

  // The order matters. The end of ctx also ends the budget derived from it, so ctx is asked first;
  // the final phase comes before the run budget, which may have run out earlier in the drive.
  // `ended` stays empty when no limit was reached.
  void failed(const platform::Context& ctx, const Error& error) const {
    if (trace == nullptr) return;
    std::string ended;
    if (ctx.done()) {
      ended = "overall deadline";
    } else if (final && final->done()) {
      ended = "final phase " + std::to_string(std::chrono::milliseconds(kFinalPhase).count()) + " ms";
    } else if (budget && budget->done()) {
      ended = "run budget " + std::to_string(timeoutMs) + " ms";
    }
    trace->failed(trace->lastPhase(), ended, error.text());
  }
};

// With a trace, a run that ends in an error once its page exists still
// leaves a screenshot when the page can give one: the people reading the
// trace want to see where it stopped. Its own short time, whatever budget
// has ended.
class FailureScreenshot {
 public:
  // Keeps references to progress and conn, so it must be declared after both and be destroyed
  // before them.
  FailureScreenshot(const Progress& progress, cdp& conn, std::string session, std::string path)
      : progress_(progress), conn_(conn), session_(std::move(session)), path_(std::move(path)) {}
  FailureScreenshot(const FailureScreenshot&) = delete;
  FailureScreenshot& operator=(const FailureScreenshot&) = delete;
  ~FailureScreenshot() {
    if (progress_.trace == nullptr || succeeded_) return;
    const platform::Context shot = platform::Context::background().withTimeout(kFailureScreenshot);
    // The run has already failed with its own error, so a failure here is dropped.
    if (auto png = capturePNG(shot, conn_, session_)) (void)platform::writeFilePrivate(path_, *png);
  }
  // Call only once the final screenshot is written: both use the same path, and a later capture
  // would no longer match the recorded digest.
  void succeeded() { succeeded_ = true; }

 private:
  const Progress& progress_;
  cdp& conn_;
  std::string session_;
  std::string path_;
  bool succeeded_ = false;
};

Result<BrowserResult> observeRun(const platform::Context& ctx, const std::string& browserPath,
                                 const std::string& frontendDir, const std::string& outputDir, const Work& work,
                                 Progress& progress) {
  progress.mark(&RunMarks::start);
  RunConditions conditions(progress.trace);
  LV_TRY(checkWork(work));
  LV_ASSIGN_OR_RETURN(observer o, newObserver(work));
  o.trace = progress.trace;

  // Everything acquired below is released in reverse order by the
  // destructors: browser, then profile directory, then origin.
  LV_ASSIGN_OR_RETURN(const auto origin, serveReplay(ctx, frontendDir, work, progress.trace));
  const std::string originText = origin->origin();
  progress.mark(&RunMarks::originReady, "origin ready");

  LV_ASSIGN_OR_RETURN(const ProfileDir profile, ProfileDir::create());

  LV_ASSIGN_OR_RETURN(const auto browser,
                      openCDP(ctx, browserPath, profile.path(), originText, progress.clock != nullptr));
  cdp& conn = *browser;
  progress.mark(&RunMarks::browserStarted, "browser spawned");

  const platform::Context budget = ctx.withTimeout(std::chrono::milliseconds(work.timeoutMs));
  progress.budget = budget;
  progress.timeoutMs = work.timeoutMs;

  Version version;
  LV_TRY(conn.call(budget, "Browser.getVersion", nullptr, "", &version));
  o.result.runtime = version.product;
  progress.mark(&RunMarks::firstReply, "browser first reply");
  CreatedTarget target;
  LV_TRY(conn.call(budget, "Target.createTarget", json::Value::Object{{"url", "about:blank"}}, "", &target));
  AttachedTarget attached;
  LV_TRY(conn.call(budget, "Target.attachToTarget",
                   json::Value::Object{{"targetId", target.targetId}, {"flatten", true}}, "", &attached));
  const std::string session = attached.sessionId;
  // Only a page whose time stands still while a frame is taken can have
  // its amounts read at that frame's instant.
  if (progress.frames != nullptr && progress.clock != nullptr) {
    progress.frames->readAmountsIn(target.targetId, work, frontendDir);
  }
  FailureScreenshot failureShot(progress, conn, session, outputDir + "/" + kScreenshotName);
  PageClock* clock = progress.clock;
  conn.events = [&conn, &o, session, originText, clock](const cdpMessage& m) {
    if (clock != nullptr && clock->watch(m, session)) return;
    observeCDP(conn, o, session, originText, m);
  };
  LV_TRY(guardPage(budget, conn, session));

  const auto& requested = work.scenario.profile;
  LV_ASSIGN_OR_RETURN(const ViewSize view, viewSizeOf(work));
  const std::int64_t width = view.width;
  const std::int64_t height = view.height;
  LV_TRY(configurePage(budget, conn, session, requested, width, height, version.userAgent, clock));
  LV_TRY(conditions.countFrames(budget, conn, session));
  progress.mark(&RunMarks::pageConfigured, "page configured");

  LV_ASSIGN_OR_RETURN(const std::string url, navigationURL(originText, work, width));
  LV_TRY(conn.callRaw(budget, "Page.navigate", json::Value::Object{{"url", url}}, session, nullptr));
  progress.mark(&RunMarks::navigated, "navigated");

  auto onReady = [&] { progress.mark(&RunMarks::adapterReady, "adapter ready"); };
  // The project's tools end a run whose page code the origin refused at
  // once, naming the file. The worker itself awaits the adapter for the
  // whole budget, as its result record has always told such a run.
  AdapterCanCome canCome;
  if (progress.trace != nullptr || progress.frames != nullptr) {
    canCome = [&origin]() -> Result<void> {
      const auto refused = origin->firstRefusedFile();
      if (!refused || !refused->essential) return {};
      return platform::fail(
          platform::wrapReason(ErrFrontendRefused, refused->path + " (" + std::string(refused->reason) + ")"));
    };
  }
  if (auto drive = driveBrowser(budget, conn, session, o, work, onReady, progress.frames, clock, canCome); !drive) {
    progress.failed(ctx, drive.error());
    o.problem(kDriveProblemPrefix + drive.error().text());
  }
  conditions.record(conn, session, target.targetId);
  progress.mark(&RunMarks::driven, "final phase");

  const platform::Context final = ctx.withoutCancel().withTimeout(kFinalPhase);
  progress.final = final;
  LV_TRY(finalPhase(final, conn, session, target.targetId, o, requested, outputDir, progress.frames));
  failureShot.succeeded();

  o.result.deniedRequests += origin->denied();
  o.result.replayRequests = origin->replays();
  conn.events = nullptr;
  progress.mark(&RunMarks::finished, "finished");
  return std::move(o.result);
}

}  // namespace

Result<BrowserResult> Observe(const platform::Context& ctx, const std::string& browserPath,
                              const std::string& frontendDir, const std::string& outputDir, const Work& work,
                              RunMarks* marks, RunTrace* trace, FrameRecorder* frames, PageClock* clock) {
  Progress progress{.marks = marks, .trace = trace, .frames = frames, .clock = clock};
  auto result = observeRun(ctx, browserPath, frontendDir, outputDir, work, progress);
  if (!result) progress.failed(ctx, result.error());
  return result;
}

}  // namespace lumivane
