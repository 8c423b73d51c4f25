#pragma once
// Everything worth knowing about one observation, for people who must find
// out why a game failed: the phases with their times, the requests and what
// was decided about them, the adapter's messages, each event comparison and
// what the page said. Only tools ask for one; the worker runs without.
// Thread-safe: the origin's connection threads record requests while the
// observation thread records the rest.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.hpp"

namespace lumivane {

// Every text the trace keeps is valid UTF-8 of at most this many bytes.
inline constexpr std::size_t kTraceTextBytes = 2048;

// Every record has its wall time since the browser was spawned (`atMs`) and,
// under the stepped page clock, the page's time then (`pageMs`, negative
// without one: written as null).
struct TracePhase {
  std::string name;
  double atMs = 0;
  double pageMs = -1;
};

struct TraceFailure {
  std::string phase;
  std::string budget;
  std::string error;
};

// A request as the page's filter ("filter") or the replay origin ("origin") judged it.
struct TraceRequest {
  double atMs = 0;
  std::string by;
  std::string url;
  std::string method;
  std::string decision;  // "allowed", "served" or "refused"
  std::string reason;
  std::int64_t status = 0;
  std::int64_t bytes = 0;
};

struct TraceMessage {
  double atMs = 0;
  double pageMs = -1;
  std::string text;     // the adapter's message, clipped
  std::string verdict;  // "accepted" or "refused"
  std::string problem;  // what the observer recorded for it, if anything
};

// One presented event against the saved one. For a mismatch: the JSON
// Pointer of the first difference and the two values there, as JSON texts
// (empty when the value is absent on that side). When the adapter names
// another index or type than the saved event's, the path is empty and the
// values are the two {"index","type"} pairs; past the saved events, only
// the presented event is there.
struct TraceComparison {
  double atMs = 0;
  double pageMs = -1;
  std::int64_t index = 0;
  std::string type;
  bool match = true;
  std::string path;
  std::string saved;
  std::string presented;
};

// What the page or browser said or did besides: console messages,
// exceptions, policy violations, dialogs, closed targets, problems.
struct TraceNote {
  double atMs = 0;
  double pageMs = -1;
  std::string kind;
  std::string text;
  std::string url;
  std::int64_t line = 0;
};

// A frame of the page kept as evidence: at adapter ready, at an event's
// completion, or the final screenshot. `index` is -1 for the first and last.
// An amount the page declared on screen when a frame was taken, and what the
// screen showed for it, read outside the page's own script world: from the
// layout for a marked element, or, for text drawn on a canvas (declared
// with its box and font), from the frame's pixels in that box.
inline constexpr std::string_view kReadLayout = "layout";
inline constexpr std::string_view kReadRendered = "rendered";  // candidates drawn in the page's CSS font
inline constexpr std::string_view kReadAtlas = "atlas";        // candidates drawn with the game's bitmap font
inline constexpr std::string_view kReadOcr = "ocr";            // no font declared: read by OCR

struct TraceAmount {
  std::string read = std::string(kReadLayout);  // how `shown` was read
  std::string pointer;                          // JSON Pointer into the book
  std::optional<std::string> declared;          // the text the page says it draws
  std::string style;                            // "" for the locale's currency format
  // The element's rendered text; for drawn text, the candidate the box was
  // identified as showing, or "" with `unread` saying why none was.
  std::string shown;
  // The element's border box, or the box declared for drawn text, in CSS px
  // of the viewport.
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  bool visible = false;
  // Drawn text only: the declared CSS font, or for an atlas read the bitmap
  // font descriptor's path in the front-end; the best candidate's score, or
  // for an OCR read the engine's confidence in [0, 1].
  std::string font;
  double score = -1;
  std::string unread;
  double readMs = 0;  // rendering the candidates and comparing them, or reading the box
};

struct TraceFrame {
  double atMs = 0;
  double pageMs = -1;
  std::string name;  // the file's name in the frames folder
  std::string kind;  // "ready", "event" or "final"
  std::int64_t index = -1;
  std::string type;
  std::int64_t bytes = 0;
  std::string sha256;
  double captureMs = 0;  // how long the browser took to give it
  // An event frame that came back after the game had begun a later event:
  // it may show that event's beginning rather than this one's end.
  bool late = false;
  // Captures taken until two in a row agreed, and whether they did.
  std::int64_t captures = 1;
  bool stable = false;
  // Under the stepped clock: the game began its next event in the task that
  // completed this one, so the frame shows that event's start.
  bool sameTask = false;
  // Read at the capture's page time; absent when not read (no stepped clock).
  std::optional<std::vector<TraceAmount>> amounts;
};

// The clock the page ran on: "stepped" with the seed of its randomness and
// its frame interval, or "real".
struct TraceClock {
  std::string name;
  std::string seed;
  double frameMs = 0;
};

// How the page ran: rendered frames counted in the page from its first
// frame to the end of the drive, the browser's CPU time over its process
// group, and the machine's 1-minute load average at the run's start and end.
// A value that could not be read is negative.
struct TraceConditions {
  std::int64_t frames = -1;
  double frameMs = -1;
  double browserCpuMs = -1;
  double loadStart = -1;
  double loadEnd = -1;
};

class RunTrace {
 public:
  RunTrace();

  // Times count from here on; records made before keep negative times.
  void browserSpawned();
  void phase(std::string_view name);
  // Each call adds one: every limit that ended something stays on record.
  void failed(std::string_view phase, std::string_view budget, std::string_view error);
  void request(TraceRequest r);
  void message(TraceMessage m);
  void comparison(TraceComparison c);
  void note(TraceNote n);
  void frame(TraceFrame f);
  // Event frames left out by the cap on frames per run.
  void framesSkipped(std::int64_t count);
  void conditions(TraceConditions c);
  void clock(const TraceClock& c);
  // The page's time from now on, under the stepped clock.
  void pageTime(double ms);

  // The name of the latest phase recorded, "" before the first.
  std::string lastPhase() const;

  // The trace as one compact JSON object and a line feed.
  std::string json() const;

 private:
  double nowMs() const;  // callers hold mu_

  mutable std::mutex mu_;
  platform::Clock::time_point zero_;
  std::vector<TracePhase> phases_;
  std::vector<TraceFailure> failure_;  // each, in order: a drive that ran out, then a final phase that did
  std::vector<TraceRequest> requests_;
  std::vector<TraceMessage> messages_;
  std::vector<TraceComparison> comparisons_;
  std::vector<TraceNote> notes_;
  std::vector<TraceFrame> frames_;
  std::int64_t framesSkipped_ = 0;
  std::vector<TraceConditions> conditions_;  // at most one
  std::vector<TraceClock> clock_;            // at most one
  double pageMs_ = -1;
};

}  // namespace lumivane
