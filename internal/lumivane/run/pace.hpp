#pragma once
// How the drive lets time pass between its looks at the page: on the real
// clock it pauses while the page's events arrive; on the stepped clock it
// advances page time, which stands still while it judges and takes frames.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/observer/observer.hpp"
#include "lumivane/run/frame_recorder.hpp"
#include "lumivane/run/page_clock.hpp"
#include "lumivane/run/page_session.hpp"
#include "platform/context.hpp"

namespace lumivane {

class Pace {
 public:
  virtual ~Pace() = default;
  // Keeps the page's events flowing without letting time pass.
  virtual Result<void> look(const platform::Context& budget) = 0;
  // After a command the drive sent the page (a control): what it completed
  // there and then is judged before time moves on.
  virtual Result<void> commanded(const platform::Context& budget) = 0;
  // Lets up to `d` pass, less when something arrived that the drive must
  // see. Fails as a pause does when the budget ends, and with one of the
  // errors pageCannotGoOn names when the page cannot go on.
  virtual Result<void> wait(const platform::Context& budget, std::chrono::milliseconds d) = 0;
  // The frame at adapter ready; fails only when the drive cannot go on.
  virtual Result<void> readyFrame(const platform::Context& budget) = 0;
  // Starts the window in which late events may still arrive.
  virtual void settleFor(std::chrono::milliseconds window) = 0;
  virtual bool settled() const = 0;
};

// The real clock. Pauses end as soon as the adapter's ready message or a
// completion arrives, so its frame is taken at once (the replay waits for
// the ready frame, and the game moves on from a completion). Any engine's
// page can keep this pace.
class RealPace final : public Pace {
 public:
  RealPace(PageSession& page, const observer& obs, FrameRecorder* frames);
  RealPace(const RealPace&) = delete;
  RealPace& operator=(const RealPace&) = delete;

  Result<void> look(const platform::Context& budget) override;
  Result<void> commanded(const platform::Context&) override { return {}; }
  Result<void> wait(const platform::Context& budget, std::chrono::milliseconds d) override;
  Result<void> readyFrame(const platform::Context& budget) override;
  void settleFor(std::chrono::milliseconds window) override;
  bool settled() const override;

 private:
  void catchUp(const platform::Context& budget);

  PageSession& page_;
  const observer& obs_;
  FrameRecorder* frames_;
  std::function<bool()> endPauseWhen_;
  bool readyTaken_ = false;
  std::optional<platform::Clock::time_point> settleUntil_;
};

extern const Error ErrPageNeverSettled;  // "page never settled"

// Whether `e` says why the page cannot go on (it never settled, broke its
// clock, or a frame of it never stood still), which a wait passes on as it
// is rather than as the budget's end.
bool pageCannotGoOn(const Error& e);

// The stepped clock: each wait advances page time in steps; a step that
// brings a completion is followed by its frame while page time stands
// still, then by the acknowledgement games may await. Steps wait while the
// page has real-time work pending (a request, a body read, a decode); a
// budget that ends meanwhile ends the drive with what was pending. Once the
// round has completed, real-time work holds the settle window no longer
// than the real clock's window would last.
class SteppedPace final : public Pace {
 public:
  SteppedPace(cdp& conn, std::string_view session, observer& obs, FrameRecorder* frames, PageClock& clock);

  Result<void> look(const platform::Context& budget) override;
  Result<void> commanded(const platform::Context& budget) override;
  Result<void> wait(const platform::Context& budget, std::chrono::milliseconds d) override;
  Result<void> readyFrame(const platform::Context& budget) override;
  void settleFor(std::chrono::milliseconds window) override;
  bool settled() const override;

 private:
  // Takes the frame of any completion not yet framed, then tells the game.
  Result<void> afterStep(const platform::Context& budget, bool outsideStep = false);
  Result<void> advance(const platform::Context& budget, std::chrono::milliseconds d);

  cdp& conn_;
  std::string_view session_;
  observer& obs_;
  FrameRecorder* frames_;
  PageClock& clock_;
  DevToolsPageSession page_;
  std::size_t acknowledged_ = 0;  // completions whose frame the game was told of
  std::optional<double> settleUntilMs_;
  platform::Clock::duration settleWindow_{};
  platform::Clock::duration settleHeld_{};  // real time the settle window was held by real-time work
  std::string pending_;                     // the real-time work the page last had pending, "" once it moved on
};

}  // namespace lumivane
