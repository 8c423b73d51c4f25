#pragma once
// The worker's side of the stepped page clock: the script that gives the page
// a time of its own, the hand-over of its controls, the requests the network
// still has in flight, and the steps that advance page time.
//
// The controls reach the worker as an object of a console message the
// script sends before any page script runs, marked with a secret of this
// run; the page holds no reference to them, so it can neither step its own
// time nor stop the worker from stepping it.
#include <map>
#include <string>
#include <string_view>

#include "lumivane/cdp/cdp.hpp"
#include "platform/context.hpp"

namespace lumivane {

// The page's frame interval, in page milliseconds. Each frame a page draws
// costs a render of the whole page, which with software WebGL is 50-100 ms
// of wall time on a 2-core machine, and the clock waits for that render
// before the next frame. At 20 frames a page second the engine-built game's
// stepped round took 0.9 of its real-time one's wall time, against 1.4-2.2
// at 30; an engine's own cap on a frame's step (PixiJS's is 100 ms by
// default) still sees every page frame whole.
inline constexpr double kClockFrameMs = 1000.0 / 20;

extern const Error ErrClockLost;  // "page clock unavailable"

class PageClock {
 public:
  // `seed`: at least 32 hexadecimal digits (a SHA-256 text); the first 32
  // seed the page's randomness.
  explicit PageClock(std::string_view seed);

  // The script to evaluate on every new document, before the page's own.
  const std::string& script() const { return script_; }

  // Every event of the connection: takes the controls' hand-over and counts
  // the page's requests. True when the event was the hand-over, which
  // nobody else needs to see.
  bool watch(const cdpMessage& event, std::string_view pageSession);

  bool installed() const { return !controls_.empty(); }
  double nowMs() const { return nowMs_; }
  // A request of the page that the network has not finished, "" for none.
  std::string requestInFlight() const;

  struct Step {
    double nowMs = 0;
    std::string busy;      // what still runs in real time; nothing advanced
    bool stopped = false;  // ended early after a task that sent a message
  };
  // Advances page time towards `limitMs`; see page_clock.js for what a step
  // runs. The binding calls of the step have all been delivered when it returns.
  Result<Step> step(const platform::Context& ctx, cdp& conn, std::string_view session, double limitMs);
  // Until the game is ready: waits in the page for its event loop to stay
  // idle a while, then gives what is still pending ("" for nothing).
  Result<std::string> settle(const platform::Context& ctx, cdp& conn, std::string_view session);
  // Holds animations the page started outside a step at the page time.
  Result<void> hold(const platform::Context& ctx, cdp& conn, std::string_view session);
  // Lets games that wait for the frame of their last event go on.
  Result<void> framed(const platform::Context& ctx, cdp& conn, std::string_view session);

 private:
  // `name` says what the driver waited for when the call fails.
  Result<json::RawJSON> call(const platform::Context& ctx, cdp& conn, std::string_view session, std::string_view name,
                             std::string_view declaration, const json::Value& argument);

  std::string marker_;
  std::string script_;
  std::string controls_;  // the controls' object id, "" before the hand-over
  double nowMs_ = 0;
  std::map<std::string, std::string> inFlight_;  // request id -> URL
};

// A step's reply (the controls' returned value), checked against the step
// the driver asked for: a page that replaced a built-in the clock relies on
// can make it answer anything, and a time that is no number, runs backwards
// or passes the limit would leave the drive with nothing to wait on.
// `previousMs`: page time before the step.
Result<PageClock::Step> readStepReply(std::string_view raw, double previousMs, double limitMs);

}  // namespace lumivane
