#pragma once
// Frames of what the player saw, kept when a tool asks for them: one at
// adapter ready (before the replay starts), one at the completion of each
// presented event, and the final screenshot. Each goes into the frames
// folder as a PNG named by its position, the event's index and type, and is
// listed in the run trace with its time and digest.
//
// A frame is taken from the driver as soon as it learns of a completion, so
// it shows what is on screen a moment after the completion message: a game
// must keep an event's final state on screen for that moment. A frame that
// comes back after the game began its next event is marked late.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumivane/baseline/frame_name.hpp"
#include "lumivane/cdp/cdp.hpp"
#include "lumivane/observer/observer.hpp"
#include "lumivane/run/amount_readers.hpp"
#include "lumivane/run/page_session.hpp"
#include "lumivane/trace/run_trace.hpp"
#include "lumivane/visual/amounts_file.hpp"
#include "lumivane/work/types.hpp"
#include "platform/json_value.hpp"

namespace lumivane {

// A round of thousands of events must not fill a disk: the first and the
// last event frames are kept, the rest counted as skipped. With the ready
// and final frames a run keeps at most 64 (a few MB at 1280x720).
inline constexpr std::size_t kEventFramesKept = 62;

extern const Error ErrFrameNeverStill;  // "frame never stood still"

class FrameRecorder {
 public:
  // Empties `dir` (frames of an earlier attempt must not pass for this run's)
  // and makes it anew with permissions 0700, and removes `amountsFile`, where
  // the amounts read from the frames go (visual/amounts_file.hpp) once the
  // final frame is kept. `plannedEvents` is the saved round's event count,
  // which decides the frames the cap keeps.
  static Result<FrameRecorder> create(std::string dir, std::string amountsFile, std::size_t plannedEvents,
                                      RunTrace* trace);

  // Whether the observer accepted a completion that has no frame yet.
  bool due(const observer& obs) const { return obs.result.events.size() > seen_; }

  // The frame at adapter ready. `still`: page time stands still (the
  // stepped clock), so the frame is captured until two captures agree, as
  // an event's frame is (see instant); otherwise it is one capture.
  Result<void> ready(const platform::Context& ctx, PageSession& page, bool still = false);
  // Under the stepped clock, right after the step that brought a completion:
  // page time stands still, so the newest completion's frame is captured
  // until two captures agree, and shows the state the game was in when it
  // reported the event, or, when it began its next event in the same task,
  // that event's start (marked so). However long a loaded machine takes,
  // only `ctx` bounds the repeats: a frame that never stands still is kept
  // unstable and fails with ErrFrameNeverStill once `ctx` has ended.
  Result<void> instant(const platform::Context& ctx, cdp& conn, std::string_view session, const observer& obs);
  // One frame for the newest completion since the last call, when the cap
  // keeps its event; completions that arrived together share that frame,
  // and the earlier of them count as skipped. With `repeatUntil`, no capture
  // is repeated that would come back after it.
  void catchUp(const platform::Context& ctx, PageSession& page, const observer& obs,
               std::optional<platform::Clock::time_point> repeatUntil = {});
  // The final screenshot, as written beside the result, with the amounts
  // read at its capture when they were; then, when amounts were read, the
  // amounts file of every kept frame read.
  Result<void> final(std::string_view png, std::optional<std::vector<TraceAmount>> amounts = std::nullopt);

  // Under the stepped clock: each event frame also records the amounts the
  // page declares on screen (amount_read.hpp), read in the main frame
  // `frameId` at the frame's page time, for the trace and the amounts file;
  // drawn text is read from the frame's pixels against the candidates
  // `work`'s book and profile give (amount_render.hpp), bitmap fonts loaded
  // from `frontendDir`.
  void readAmountsIn(std::string frameId, const Work& work, const std::string& frontendDir);
  bool readsAmounts() const { return !amountsFrame_.empty(); }
  // The amounts on screen now, for the frame `png` captured at this page time.
  Result<std::vector<TraceAmount>> amountsOn(const platform::Context& ctx, cdp& conn, std::string_view session,
                                             std::string_view png);

  std::int64_t skipped() const { return skipped_; }

 private:
  FrameRecorder(std::string dir, std::string amountsFile, std::size_t plannedEvents, RunTrace* trace)
      : dir_(std::move(dir)), amountsFile_(std::move(amountsFile)), planned_(plannedEvents), trace_(trace) {}
  struct Shot {
    std::string png;
    double captureMs = 0;
    std::int64_t captures = 0;
    bool stable = false;
    bool late = false;  // the game had moved on when the kept capture came back
    bool sameTask = false;
    std::optional<std::vector<TraceAmount>> amounts;
  };
  // Captures until two in a row agree, within the real clock's bounds
  // (`untilStill`: only `ctx` bounds them); `movedOn` ends the repeats and
  // makes what comes back after it late, `stopRepeating` only ends them.
  Result<Shot> capture(const platform::Context& ctx, PageSession& page, const std::function<bool()>& movedOn,
                       const std::function<bool()>& stopRepeating,
                       std::optional<platform::Clock::time_point> repeatUntil, bool untilStill = false);
  // The frame kept under the stepped clock, and why the drive cannot go on
  // when it never stood still.
  Result<void> keepStill(const platform::Context& ctx, std::string_view kind, std::int64_t index, std::string_view type,
                         Shot shot, bool sameTask);
  void keep(std::string_view kind, std::int64_t index, std::string_view type, const Shot& shot, bool late);

  std::string dir_;
  std::string amountsFile_;
  visual::AmountsFile reads_;  // of the frames kept so far, in their order
  std::size_t planned_ = 0;
  RunTrace* trace_ = nullptr;
  std::size_t position_ = 0;  // frames kept so far
  std::size_t seen_ = 0;      // completions handled so far
  std::int64_t skipped_ = 0;
  std::string amountsFrame_;
  platform::json::Value book_;
  releaseqa::Profile profile_;
  AmountReaders readers_;
};

// Whether the cap keeps the frame of event `index` in a round of
// `plannedEvents`: the first and the last kEventFramesKept / 2 of them.
bool eventFrameKept(std::size_t index, std::size_t plannedEvents);

// The file name of a frame (baseline/frame_name.hpp owns the format).
using baseline::frameName;

}  // namespace lumivane
