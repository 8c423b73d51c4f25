#include "lumivane/run/pace.hpp"

namespace lumivane {

namespace {

using namespace std::chrono_literals;

constexpr const char* kPumpEvaluation = "true";
// How often a page with real-time work pending is looked at again.
constexpr auto kBusyInterval = 5ms;
constexpr const char* kSettleEndedReal = "settle window ended in real time, the page still had pending: ";

}  // namespace

const Error ErrPageNeverSettled{"page never settled"};

bool pageCannotGoOn(const Error& e) {
  return e.is(ErrPageNeverSettled) || e.is(ErrClockLost) || e.is(ErrFrameNeverStill);
}

RealPace::RealPace(PageSession& page, const observer& obs, FrameRecorder* frames)
    : page_(page), obs_(obs), frames_(frames) {
  if (frames_ != nullptr) {
    endPauseWhen_ = [this] { return (obs_.ready && !readyTaken_) || frames_->due(obs_); };
  }
}

// Once the round has completed, the last frames wait for the settle window,
// which the drive spends waiting anyway: taken before the driver sees the
// completion, they would only delay it. They are not repeated past the
// window's end, so frames do not lengthen it.
void RealPace::catchUp(const platform::Context& budget) {
  if (frames_ != nullptr && (settleUntil_ || !obs_.result.completed)) {
    frames_->catchUp(budget, page_, obs_, settleUntil_);
  }
}

Result<void> RealPace::look(const platform::Context& budget) {
  LV_TRY(page_.evaluate<json::RawJSON>(budget, kPumpEvaluation, nullptr));
  catchUp(budget);
  return {};
}

Result<void> RealPace::wait(const platform::Context& budget, std::chrono::milliseconds d) {
  auto waited = page_.pause(budget, d, endPauseWhen_);
  catchUp(budget);
  return waited;
}

Result<void> RealPace::readyFrame(const platform::Context& budget) {
  readyTaken_ = true;
  if (frames_ != nullptr) (void)frames_->ready(budget, page_);
  return {};
}

void RealPace::settleFor(std::chrono::milliseconds window) { settleUntil_ = platform::Clock::now() + window; }

bool RealPace::settled() const { return settleUntil_ && platform::Clock::now() >= *settleUntil_; }

SteppedPace::SteppedPace(cdp& conn, std::string_view session, observer& obs, FrameRecorder* frames, PageClock& clock)
    : conn_(conn), session_(session), obs_(obs), frames_(frames), clock_(clock), page_(conn, session) {}

// A step delivers every message its tasks sent before its reply, so nothing
// is left to pump.
Result<void> SteppedPace::look(const platform::Context&) { return {}; }

Result<void> SteppedPace::afterStep(const platform::Context& budget, bool outsideStep) {
  if (obs_.result.events.size() <= acknowledged_) return {};
  if (outsideStep) LV_TRY(clock_.hold(budget, conn_, session_));
  if (frames_ != nullptr) LV_TRY(frames_->instant(budget, conn_, session_, obs_));
  acknowledged_ = obs_.result.events.size();
  return clock_.framed(budget, conn_, session_);
}

// A budget that ends while the page still had real-time work pending ends
// the drive with that work named, whichever command it ended in; a clock
// the page broke, or a frame that never stood still, is named as such.
Result<void> SteppedPace::wait(const platform::Context& budget, std::chrono::milliseconds d) {
  auto waited = advance(budget, d);
  if (!waited && budget.done() && !pending_.empty() && !pageCannotGoOn(waited.error())) {
    return platform::fail(platform::wrapReason(ErrPageNeverSettled, pending_));
  }
  return waited;
}

Result<void> SteppedPace::advance(const platform::Context& budget, std::chrono::milliseconds d) {
  // Every call below ends with the budget, but a page could answer each of
  // them at once without page time moving: the budget is looked at here too.
  if (auto ended = budget.err()) return platform::fail(*ended);
  const double target = clock_.nowMs() + static_cast<double>(d.count());
  while (clock_.nowMs() < target) {
    if (auto ended = budget.err()) return platform::fail(*ended);
    std::string pending;
    if (!clock_.installed()) {
      pending = "the page's clock never started";
    } else if (const std::string url = clock_.requestInFlight(); !url.empty()) {
      pending = "request in flight: " + url;
      // What the page starts meanwhile (a loading page's first animations)
      // is held at the page time before the real clock can run it out.
      LV_TRY(clock_.hold(budget, conn_, session_));
    } else if (!obs_.ready) {
      LV_ASSIGN_OR_RETURN(pending, clock_.settle(budget, conn_, session_));
      // A request the page began while it settled.
      if (const std::string url = clock_.requestInFlight(); pending.empty() && !url.empty()) {
        pending = "request in flight: " + url;
      }
    }
    if (pending.empty()) {
      LV_ASSIGN_OR_RETURN(const PageClock::Step step, clock_.step(budget, conn_, session_, target));
      pending = step.busy;
      pending_ = pending;
      if (obs_.trace != nullptr) obs_.trace->pageTime(step.nowMs);
      LV_TRY(afterStep(budget));
      if (step.stopped) return {};
    }
    if (pending.empty()) continue;
    pending_ = pending;
    // Real-time work lands at the page time it began at, however long it
    // takes: page time waits for it, bounded by the budget.
    const auto pausedAt = platform::Clock::now();
    if (auto paused = conn_.pause(budget, kBusyInterval); !paused) {
      if (budget.done()) return platform::fail(platform::wrapReason(ErrPageNeverSettled, pending));
      return platform::fail(paused.error());
    }
    if (settleUntilMs_) {
      const bool wasHeld = settleHeld_ >= settleWindow_;
      settleHeld_ += platform::Clock::now() - pausedAt;
      if (!wasHeld && settleHeld_ >= settleWindow_ && obs_.trace != nullptr) {
        obs_.trace->note({.kind = "settle", .text = std::string(kSettleEndedReal) + pending});
      }
    }
    // A real-time callback may have sent a message the drive must judge.
    return afterStep(budget, true);
  }
  return {};
}

// A command (the replay, a control) runs the game outside a step: what it
// started is held at once, and what it completed is framed.
Result<void> SteppedPace::commanded(const platform::Context& budget) {
  LV_TRY(clock_.hold(budget, conn_, session_));
  return afterStep(budget);
}

Result<void> SteppedPace::readyFrame(const platform::Context& budget) {
  if (frames_ == nullptr) return {};
  // Missing evidence, not a failed run, as any frame that cannot be had.
  if (clock_.installed()) (void)clock_.hold(budget, conn_, session_);
  return frames_->ready(budget, page_, true);
}

void SteppedPace::settleFor(std::chrono::milliseconds window) {
  settleUntilMs_ = clock_.nowMs() + static_cast<double>(window.count());
  settleWindow_ = window;
  settleHeld_ = {};
}

// The settle window is for late events, and the real clock would have
// waited out its window of real time whatever the page had pending: work
// still running in real time after the round (a body read, a request) ends
// the window once it has held page time that long, rather than holding it
// until the budget ends and failing a round that completed.
bool SteppedPace::settled() const {
  if (!settleUntilMs_) return false;
  return clock_.nowMs() >= *settleUntilMs_ || settleHeld_ >= settleWindow_;
}

}  // namespace lumivane
