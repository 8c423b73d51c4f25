#include "lumivane/run/frame_recorder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "lumivane/baseline/frame_name.hpp"
#include "lumivane/run/amount_read.hpp"
#include "lumivane/run/amount_render.hpp"
#include "lumivane/run/page_capture.hpp"
#include "platform/files.hpp"

namespace lumivane {

namespace {

constexpr bool kFastEncoding = true;
// Two captures in a row that agree make a frame stable. On the real clock,
// seen on the fixture game (a 160 ms cell animation) on a 2-core machine at
// load 6: its frames settled within two or three captures, 190 to 660 ms.
// The bound keeps a page that never stands still (a ticker) from holding
// the drive up; such a frame is kept unstable, and baselines leave it out.
// Under the stepped clock page time stands still while frames are taken, so
// no wall-time bound applies: a loaded machine only takes longer to agree.
constexpr int kMaxCaptures = 6;
constexpr auto kStableWithin = std::chrono::milliseconds(600);
// The round's end follows the last completion within a few milliseconds of
// the page's time; this leaves room for the pipe and a busy machine.
constexpr auto kRoundEndGrace = std::chrono::milliseconds(30);

}  // namespace

const Error ErrFrameNeverStill{"frame never stood still"};

Result<FrameRecorder> FrameRecorder::create(std::string dir, std::string amountsFile, std::size_t plannedEvents,
                                            RunTrace* trace) {
  platform::removeAll(dir);
  if (::mkdir(dir.c_str(), 0700) != 0) return platform::fail(platform::systemError("mkdir " + dir, errno));
  if (::unlink(amountsFile.c_str()) != 0 && errno != ENOENT) {
    return platform::fail(platform::systemError("remove " + amountsFile, errno));
  }
  return FrameRecorder(std::move(dir), std::move(amountsFile), plannedEvents, trace);
}

bool eventFrameKept(std::size_t index, std::size_t plannedEvents) {
  constexpr std::size_t half = kEventFramesKept / 2;
  return plannedEvents <= kEventFramesKept || index < half || index + half >= plannedEvents;
}

void FrameRecorder::keep(std::string_view kind, std::int64_t index, std::string_view type, const Shot& shot,
                         bool late) {
  const std::string_view png = shot.png;
  const std::string name = frameName(position_, kind, index, type);
  if (auto w = platform::writeFilePrivate(dir_ + "/" + name, png); !w) {
    if (trace_ != nullptr) trace_->note({.kind = "frame", .text = "frame not kept: " + w.error().text()});
    return;
  }
  ++position_;
  if (shot.amounts) {
    auto& kept = reads_.frames.emplace_back(visual::FrameAmounts{.frame = name, .amounts = {}});
    for (const auto& a : *shot.amounts) kept.amounts.push_back(visual::KeptAmount{a});
  }
  if (trace_ == nullptr) return;
  trace_->frame({.name = name,
                 .kind = std::string(kind),
                 .index = index,
                 .type = std::string(type),
                 .bytes = static_cast<std::int64_t>(png.size()),
                 .sha256 = Digest(png),
                 .captureMs = shot.captureMs,
                 .late = late,
                 .captures = shot.captures,
                 .stable = shot.stable,
                 .sameTask = shot.sameTask,
                 .amounts = shot.amounts});
}

Result<FrameRecorder::Shot> FrameRecorder::capture(const platform::Context& ctx, PageSession& page,
                                                   const std::function<bool()>& movedOn,
                                                   const std::function<bool()>& stopRepeating,
                                                   std::optional<platform::Clock::time_point> repeatUntil,
                                                   bool untilStill) {
  const auto start = platform::Clock::now();
  auto once = [&]() -> Result<std::string> {
    auto png = page.capturePNG(ctx, kFastEncoding);
    // A frame that cannot be had is missing evidence, not a failed run: the
    // checks over the frames say what is missing.
    if (!png && trace_ != nullptr) {
      trace_->note({.kind = "frame", .text = "frame not captured: " + png.error().text()});
    }
    return png;
  };
  // An animation's last frames must not decide a verdict: captures repeat
  // until two in a row agree, for a bounded time, and never past the game
  // moving on to its next event (its frame would then show that one). A
  // repeat that comes back after the game moved on may show the next event
  // already, so the capture before it stays the frame.
  LV_ASSIGN_OR_RETURN(std::string png, once());
  Shot shot{.png = std::move(png)};
  shot.captures = 1;
  shot.late = movedOn && movedOn();
  // A repeat is expected to take as long as the capture before it.
  auto repeatFits = [&, last = start]() mutable {
    if (untilStill) return !ctx.done();
    const auto now = platform::Clock::now();
    const bool fits = now - start < kStableWithin && (!repeatUntil || now + (now - last) <= *repeatUntil);
    last = now;
    return fits;
  };
  while ((untilStill || shot.captures < kMaxCaptures) && repeatFits() && !(movedOn && movedOn()) &&
         !(stopRepeating && stopRepeating())) {
    auto again = once();
    if (!again) break;
    ++shot.captures;
    if (*again == shot.png) {
      shot.stable = true;
      break;
    }
    if (movedOn && movedOn()) break;
    shot.png = std::move(*again);
    shot.late = false;
  }
  shot.captureMs = std::chrono::duration<double, std::milli>(platform::Clock::now() - start).count();
  return shot;
}

Result<void> FrameRecorder::keepStill(const platform::Context& ctx, std::string_view kind, std::int64_t index,
                                      std::string_view type, Shot shot, bool sameTask) {
  shot.sameTask = sameTask;
  const std::string name = frameName(position_, kind, index, type);
  keep(kind, index, type, shot, false);
  if (shot.stable || !ctx.done()) return {};
  return platform::fail(platform::wrapReason(
      ErrFrameNeverStill, name + ": " + std::to_string(shot.captures) + " captures, no two in a row alike"));
}

Result<void> FrameRecorder::ready(const platform::Context& ctx, PageSession& page, bool still) {
  if (still) {
    auto shot = capture(ctx, page, nullptr, nullptr, std::nullopt, true);
    if (!shot) return {};
    return keepStill(ctx, "ready", -1, "", std::move(*shot), false);
  }
  // On the real clock one capture: the replay waits for it, so it is not
  // repeated until stable.
  std::function<bool()> once = [] { return true; };
  if (auto shot = capture(ctx, page, nullptr, once, std::nullopt)) keep("ready", -1, "", *shot, false);
  return {};
}

Result<void> FrameRecorder::instant(const platform::Context& ctx, cdp& conn, std::string_view session,
                                    const observer& obs) {
  const auto& done = obs.result.events;
  if (done.size() <= seen_) return {};
  // Completions reported in one task share the one instant there is.
  skipped_ += static_cast<std::int64_t>(done.size() - seen_ - 1);
  seen_ = done.size();
  const releaseqa::Event& newest = done.back();
  DevToolsPageSession page(conn, session);
  Result<void> kept;
  if (!eventFrameKept(static_cast<std::size_t>(newest.index), planned_)) {
    ++skipped_;
  } else if (auto shot = capture(ctx, page, nullptr, nullptr, std::nullopt, true)) {
    // Page time still stands where the capture showed it.
    if (readsAmounts()) {
      if (auto read = amountsOn(ctx, conn, session, shot->png)) {
        shot->amounts = std::move(*read);
      } else if (trace_ != nullptr) {
        trace_->note({.kind = "frame", .text = "amounts not read: " + read.error().text()});
      }
    }
    kept = keepStill(ctx, "event", newest.index, newest.type, std::move(*shot), obs.pendingEvent);
  }
  if (trace_ != nullptr) trace_->framesSkipped(skipped_);
  return kept;
}

void FrameRecorder::catchUp(const platform::Context& ctx, PageSession& page, const observer& obs,
                            std::optional<platform::Clock::time_point> repeatUntil) {
  const auto& done = obs.result.events;
  if (done.size() <= seen_) return;
  if (!repeatUntil) {
    // What is queued behind the completion is taken first (the pause ended
    // at the completion): when the round's end is among it, the settle
    // window takes the frame, and no capture delays the drive's learning
    // of the end. After the last event the end is waited for a moment,
    // since it comes within milliseconds of that event's completion.
    const bool last = static_cast<std::size_t>(done.back().index) + 1 >= planned_;
    (void)page.pause(ctx, last ? kRoundEndGrace : platform::Clock::duration::zero(),
                     [&] { return obs.result.completed; });
    if (obs.result.completed) return;
  }
  skipped_ += static_cast<std::int64_t>(done.size() - seen_ - 1);
  seen_ = done.size();
  // Copied: events delivered while the frame is taken grow the list.
  const releaseqa::Event newest = done.back();
  if (eventFrameKept(static_cast<std::size_t>(newest.index), planned_)) {
    // Late when the next event had begun before the kept capture came back.
    const bool movedOnBefore = obs.pendingEvent;
    auto movedOn = [&] { return obs.pendingEvent || done.size() > seen_; };
    // The round ending while the last event's frame is repeated: the drive
    // must learn of it now, and the settle window that follows at once
    // takes that frame again, its repeats bounded by the window.
    auto roundEnded = [&] { return !repeatUntil && obs.result.completed; };
    auto shot = capture(ctx, page, movedOn, roundEnded, repeatUntil);
    if (shot && !shot->stable && !shot->late && !movedOn() && roundEnded()) {
      seen_ = done.size() - 1;
      return;
    }
    if (shot) keep("event", newest.index, newest.type, *shot, movedOnBefore || shot->late);
  } else {
    ++skipped_;
  }
  if (trace_ != nullptr) trace_->framesSkipped(skipped_);
}

void FrameRecorder::readAmountsIn(std::string frameId, const Work& work, const std::string& frontendDir) {
  amountsFrame_ = std::move(frameId);
  readers_ = AmountReaders(frontendDir);
  // A book that does not parse leaves no candidates but the declared text.
  if (auto book = platform::json::parseValueTree(work.book.bytes)) book_ = std::move(*book);
  profile_ = work.scenario.profile;
}

Result<std::vector<TraceAmount>> FrameRecorder::amountsOn(const platform::Context& ctx, cdp& conn,
                                                          std::string_view session, std::string_view png) {
  LV_ASSIGN_OR_RETURN(auto amounts, readAmounts(ctx, conn, session, amountsFrame_));
  readDrawnAmounts(ctx, conn, session, amountsFrame_, png, book_, profile_, readers_, amounts);
  return amounts;
}

Result<void> FrameRecorder::final(std::string_view png, std::optional<std::vector<TraceAmount>> amounts) {
  keep("final", -1, "", Shot{.png = std::string(png), .captures = 1, .stable = true, .amounts = std::move(amounts)},
       false);
  if (!readsAmounts()) return {};
  return platform::writeFilePrivate(amountsFile_, visual::writeAmountsFile(reads_));
}

}  // namespace lumivane
