#include "lumivane/run/driver.hpp"

#include <chrono>
#include <optional>
#include <set>

namespace lumivane {

namespace {

using namespace std::chrono_literals;

constexpr auto kProbeInterval = 50ms;
constexpr auto kControlInterval = 10ms;
constexpr auto kCompletionInterval = 50ms;
constexpr auto kSettleWindow = 500ms;
constexpr auto kSettleInterval = 50ms;

const Error ErrNoAdapter{"no supported game adapter became ready"};
const Error ErrDeclarationDiffers{"game adapter declaration differs"};
const Error ErrNoReplay{"game adapter does not support replay"};
const Error ErrGameErrors{"game execution reported errors"};
const Error ErrCompletionTimedOut{"round completion timed out"};

constexpr const char* kProblemControl = "requested control could not execute";

constexpr const char* kPass = "pass";
constexpr const char* kFail = "fail";
constexpr const char* kUnsupported = "unsupported";
constexpr const char* kReplayDetail = "The runner invoked the saved replay.";
constexpr const char* kNoEventDetail = "No in-progress event was available for the requested control.";
constexpr const char* kUndeclaredDetail = "The game adapter does not declare this control.";
constexpr const char* kCompleteDetail = "Every event handler and the round completed.";
constexpr const char* kUnknownDetail = "This runner has no typed operation for this requested action.";

struct Declaration {
  std::int64_t version = 0;
  std::string id;
  std::optional<std::vector<std::string>> actions;
  static constexpr auto fields() {
    return std::tuple{json::field("version", &Declaration::version), json::field("id", &Declaration::id),
                      json::field("actions", &Declaration::actions)};
  }
};

void record(observer& obs, std::string name, const char* status, const char* detail) {
  obs.result.actions.push_back(Action{std::move(name), status, detail});
}

void exercised(observer& obs, const std::string& name) {
  if (!obs.result.profile.actions) obs.result.profile.actions.emplace();
  obs.result.profile.actions->push_back(name);
}

// The drive's link to the frame recorder, when there is one: pauses end as
// soon as the adapter's ready message or a completion arrives, so its frame
// is taken at once (the replay waits for the ready frame, and the game moves
// on from a completion), and the link is undone with the drive.
class FrameLink {
 public:
  FrameLink(cdp& conn, const observer& obs, FrameRecorder* frames) : conn_(conn), obs_(obs), frames_(frames) {
    if (frames_ != nullptr) {
      conn_.endPauseWhen = [this] { return (obs_.ready && !readyTaken_) || frames_->due(obs_); };
    }
  }
  ~FrameLink() {
    if (frames_ != nullptr) conn_.endPauseWhen = nullptr;
  }
  FrameLink(const FrameLink&) = delete;
  FrameLink& operator=(const FrameLink&) = delete;

  void ready(const platform::Context& budget, std::string_view session) {
    readyTaken_ = true;
    if (frames_ != nullptr) frames_->ready(budget, conn_, session);
  }
  // Once the round has completed, the last frames wait for the settle
  // window, which the drive spends waiting anyway: taken before the driver
  // sees the completion, they would only delay it. They are not repeated
  // past the window's end, so frames do not lengthen it.
  void catchUp(const platform::Context& budget, std::string_view session) {
    if (frames_ != nullptr && (settleUntil_ || !obs_.result.completed)) {
      frames_->catchUp(budget, conn_, session, obs_, settleUntil_);
    }
  }
  void settling(platform::Clock::time_point until) { settleUntil_ = until; }

 private:
  cdp& conn_;
  const observer& obs_;
  FrameRecorder* frames_;
  bool readyTaken_ = false;
  std::optional<platform::Clock::time_point> settleUntil_;
};

// One evaluation, so that events keep flowing, then any frame it made due.
Result<void> pump(const platform::Context& budget, cdp& conn, std::string_view session, FrameLink& frames) {
  LV_TRY(conn.evaluate<json::RawJSON>(budget, session, kPumpEvaluation, nullptr));
  frames.catchUp(budget, session);
  return {};
}

// A pause, then any frame that the events delivered meanwhile made due.
Result<void> pause(const platform::Context& budget, cdp& conn, std::string_view session, FrameLink& frames,
                   platform::Clock::duration d) {
  auto waited = conn.pause(budget, d);
  frames.catchUp(budget, session);
  return waited;
}

// A pause that the budget ends gives the wait's own error; an evaluation
// that the budget ends gives the budget's error, like any other command.
Result<void> waitForAdapter(const platform::Context& budget, cdp& conn, std::string_view session, observer& obs,
                            Declaration& decl) {
  while (!obs.ready) {
    LV_TRY(conn.evaluate(budget, session, kAdapterProbe, &decl));
    if (!obs.ready && !conn.pause(budget, kProbeInterval)) return platform::fail(ErrNoAdapter);
  }
  return {};
}

// One control: waits for an event in progress, then invokes it.
Result<void> exerciseControl(const platform::Context& budget, cdp& conn, std::string_view session, observer& obs,
                             FrameLink& frames, const std::set<std::string>& declared, const std::string& control) {
  while (!obs.pendingEvent) {
    if (obs.result.completed || !obs.result.errors.empty()) break;
    LV_TRY(pump(budget, conn, session, frames));
    LV_TRY(pause(budget, conn, session, frames, kControlInterval));
  }
  if (!obs.pendingEvent) {
    record(obs, control, kFail, kNoEventDetail);
    return {};
  }
  if (!declared.contains(control)) {
    record(obs, control, kUnsupported, kUndeclaredDetail);
    return {};
  }
  if (!conn.evaluate<json::RawJSON>(budget, session, controlInvocation(control), nullptr)) {
    obs.problem(kProblemControl);
  }
  exercised(obs, control);
  return {};
}

}  // namespace

std::string controlInvocation(std::string_view control) {
  std::string s = "void __quillfernBrowserAdapter.invoke('";
  s += control;
  s += "').catch(error=>console.error(error.message));true";
  return s;
}

Result<void> driveBrowser(const platform::Context& budget, cdp& conn, std::string_view session, observer& obs,
                          const Work& work, const std::function<void()>& onReady, FrameRecorder* recorder) {
  FrameLink frames(conn, obs, recorder);
  Declaration decl;
  LV_TRY(waitForAdapter(budget, conn, session, obs, decl));

  LV_TRY(conn.evaluate(budget, session, kDeclarationRead, &decl));
  if (decl.version != 1 || decl.id != obs.result.adapter) return platform::fail(ErrDeclarationDiffers);
  std::set<std::string> declared;
  if (decl.actions) declared.insert(decl.actions->begin(), decl.actions->end());
  if (!declared.contains("replay")) return platform::fail(ErrNoReplay);
  if (onReady) onReady();
  frames.ready(budget, session);

  LV_TRY(conn.evaluate<json::RawJSON>(budget, session, kReplayInvocation, nullptr));

  const auto& requested = work.scenario.profile.actions;
  if (requested) {
    for (const auto& control : *requested) {
      if (control == "replay") {
        record(obs, control, kPass, kReplayDetail);
        exercised(obs, control);
      } else if (control == "wait:complete") {
        // Recorded once the round has completed and settled.
      } else if (isControl(control)) {
        LV_TRY(exerciseControl(budget, conn, session, obs, frames, declared, control));
      } else {
        record(obs, control, kUnsupported, kUnknownDetail);
      }
    }
  }

  while (!obs.result.completed) {
    LV_TRY(pump(budget, conn, session, frames));
    if (!obs.result.errors.empty()) return platform::fail(ErrGameErrors);
    if (!pause(budget, conn, session, frames, kCompletionInterval)) return platform::fail(ErrCompletionTimedOut);
  }
  if (obs.trace != nullptr) obs.trace->phase("round complete");

  const auto settleUntil = platform::Clock::now() + kSettleWindow;
  frames.settling(settleUntil);
  while (platform::Clock::now() < settleUntil) {
    LV_TRY(pump(budget, conn, session, frames));
    LV_TRY(pause(budget, conn, session, frames, kSettleInterval));
  }
  if (obs.trace != nullptr) obs.trace->phase("settled");

  if (requested) {
    for (const auto& control : *requested) {
      if (control == "wait:complete") {
        record(obs, control, kPass, kCompleteDetail);
        exercised(obs, control);
      }
    }
  }
  return {};
}

}  // namespace lumivane
