/*
 * Runs one saved round from adapter start to settled end, and writes what happened to each
 * requested action into the observer's result. Progress is not returned by the page calls: the
 * loops watch the observer's state (ready, pending event, completed, errors) and let the pace pass
 * time between checks. driveBrowser only picks the page session and the pace, then hands over to
 * driveRound, which holds the whole sequence. That order matters, since the declaration must be
 * accepted before the replay starts, and the controls need a replay in progress.
 */
#include "lumivane/run/driver.hpp"

#include "lumivane/run/pace.hpp"

#include <chrono>
#include <optional>
#include <set>

namespace lumivane {

namespace {

using namespace std::chrono_literals;

constexpr auto kProbeInterval = 50ms;
// Shorter than the other intervals because a control has to land while an event is still in
// progress.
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

// `actions` is optional: an adapter that gives no list is treated as declaring nothing, which ends
// in ErrNoReplay.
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

// Creates the list on first use, so a result whose round exercised nothing keeps the list it
// started with, even an absent one.
void exercised(observer& obs, const std::string& name) {
  if (!obs.result.profile.actions) obs.result.profile.actions.emplace();
  obs.result.profile.actions->push_back(name);
}

// A wait that the budget ends gives the waiting loop's own error; a page
// that cannot go on says why.
Result<void> waitOr(const platform::Context& budget, Pace& pace, std::chrono::milliseconds d, const Error& ended) {
  // For example, a budget that ends during a completion pause comes back as ErrCompletionTimedOut,
  // while an error pageCannotGoOn accepts passes through unchanged.
  auto waited = pace.wait(budget, d);
  if (!waited && !pageCannotGoOn(waited.error())) {
    return platform::fail(ended);
  }
  return waited;
}

// A pause that the budget ends gives the wait's own error; an evaluation
// that the budget ends gives the budget's error, like any other command.
Result<void> waitForAdapter(const platform::Context& budget, PageSession& page, observer& obs, Pace& pace,
                            Declaration& decl, const AdapterCanCome& canCome) {
  while (!obs.ready) {
    LV_TRY(page.evaluate(budget, kAdapterProbe, &decl));
    // Readiness is the observer's, not the probe's answer, and may arrive during the evaluation;
    // checking here avoids a needless refusal or pause.
    if (obs.ready) break;
    if (canCome) LV_TRY(canCome());
    LV_TRY(waitOr(budget, pace, kProbeInterval, ErrNoAdapter));
  }
  return {};
}

// One control: waits for an event in progress, then invokes it.
Result<void> exerciseControl(const platform::Context& budget, PageSession& page, observer& obs, Pace& pace,
                             const std::set<std::string>& declared, const std::string& control) {
  while (!obs.pendingEvent) {
    if (obs.result.completed || !obs.result.errors.empty()) break;
    LV_TRY(pace.look(budget));
    LV_TRY(pace.wait(budget, kControlInterval));
  }
  // The loop also ends on completion or on errors, so the event is checked again. Returning
  // success lets the remaining controls get their own records.
  if (!obs.pendingEvent) {
    record(obs, control, kFail, kNoEventDetail);
    return {};
  }
  // Checked after the wait, so an undeclared control that finds no event is recorded as "fail",
  // not "unsupported".
  if (!declared.contains(control)) {
    record(obs, control, kUnsupported, kUndeclaredDetail);
    return {};
  }
  if (!page.evaluate<json::RawJSON>(budget, controlInvocation(control), nullptr)) {
    obs.problem(kProblemControl);
  }
  exercised(obs, control);
  return pace.commanded(budget);
}

}  // namespace

// `void` drops the promise and the trailing `true` is the value returned, so the evaluation does
// not wait for the control to finish; a later rejection reaches the page's console.
std::string controlInvocation(std::string_view control) {
  std::string s = "void __quillfernBrowserAdapter.invoke('";
  s += control;
  s += "').catch(error=>console.error(error.message));true";
  return s;
}

Result<void> driveBrowser(const platform::Context& budget, cdp& conn, std::string_view session, observer& obs,
                          const Work& work, const std::function<void()>& onReady, FrameRecorder* recorder,
                          PageClock* clock, const AdapterCanCome& canCome) {
  DevToolsPageSession page(conn, session);
  std::optional<RealPace> real;
  std::optional<SteppedPace> stepped;
  if (clock != nullptr) {
    stepped.emplace(conn, session, obs, recorder, *clock);
  } else {
    real.emplace(page, obs, recorder);
  }
  // Exactly one of the two optionals is filled, and both outlive the driveRound call that uses
  // this reference.
  Pace& pace = clock != nullptr ? static_cast<Pace&>(*stepped) : *real;
  return driveRound(budget, page, pace, obs, work, onReady, canCome);
}

Result<void> driveRound(const platform::Context& budget, PageSession& page, Pace& pace, observer& obs, const Work& work,
                        const std::function<void()>& onReady, const AdapterCanCome& canCome) {
  Declaration decl;
  LV_TRY(waitForAdapter(budget, page, obs, pace, decl, canCome));

  // Read afresh, because the last probe may have answered null before the observer became ready.
  LV_TRY(page.evaluate(budget, kDeclarationRead, &decl));
  if (decl.version != 1 || decl.id != obs.result.adapter) return platform::fail(ErrDeclarationDiffers);
  std::set<std::string> declared;
  if (decl.actions) declared.insert(decl.actions->begin(), decl.actions->end());
  if (!declared.contains("replay")) return platform::fail(ErrNoReplay);
  if (onReady) onReady();
  LV_TRY(pace.readyFrame(budget));

  LV_TRY(page.evaluate<json::RawJSON>(budget, kReplayInvocation, nullptr));
  LV_TRY(pace.commanded(budget));

  const auto& requested = work.scenario.profile.actions;
  if (requested) {
    for (const auto& control : *requested) {
      // Only recorded here: the replay was already invoked above, whether or not the profile lists
      // it.
      if (control == "replay") {
        record(obs, control, kPass, kReplayDetail);
        exercised(obs, control);
      } else if (control == "wait:complete") {
        // Recorded once the round has completed and settled.
      } else if (isControl(control)) {
        LV_TRY(exerciseControl(budget, page, obs, pace, declared, control));
      } else {
        record(obs, control, kUnsupported, kUnknownDetail);
      }
    }
  }

  while (!obs.result.completed) {
    LV_TRY(pace.look(budget));
    // Ends the wait at once instead of letting a broken round use up the budget.
    if (!obs.result.errors.empty()) return platform::fail(ErrGameErrors);
    LV_TRY(waitOr(budget, pace, kCompletionInterval, ErrCompletionTimedOut));
  }
  if (obs.trace != nullptr) obs.trace->phase("round complete");

  pace.settleFor(kSettleWindow);
  while (!pace.settled()) {
    LV_TRY(pace.look(budget));
    LV_TRY(pace.wait(budget, kSettleInterval));
  }
  if (obs.trace != nullptr) obs.trace->phase("settled");

  // A second pass, so "wait:complete" is recorded last wherever it was listed: a request of
  // "wait:complete", "replay" is recorded as "replay", "wait:complete". A drive that fails earlier
  // leaves no record of it.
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
