// What the frame recorder names its files, which event frames its cap
// keeps, and which of its repeated captures becomes an event's frame; the
// frames themselves are taken in the real browser by the tools' end-to-end
// tests.
#include "lumivane/run/frame_recorder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "platform/hash.hpp"
#include "platform/json_value.hpp"

namespace {

using lumivane::eventFrameKept;
using lumivane::frameName;
using lumivane::kEventFramesKept;

TEST(FrameRecorder, NamesFramesByPositionIndexAndType) {
  struct Case {
    std::size_t position;
    const char* kind;
    std::int64_t index;
    std::string type;
    const char* want;
  };
  const Case cases[] = {
      {0, "ready", -1, "", "000-ready.png"},
      {7, "event", 5, "reveal", "007-event-5-reveal.png"},
      {12, "final", -1, "", "012-final.png"},
      {1, "event", 0, "free spins/../x y", "001-event-0-free_spins____x_y.png"},
      {2, "event", 3, std::string(100, 'a'), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string name = frameName(c.position, c.kind, c.index, c.type);
    if (c.want != nullptr) {
      EXPECT_EQ(name, c.want);
    } else {
      EXPECT_EQ(name, "002-event-3-" + std::string(64, 'a') + ".png") << "long types are cut";
    }
  }
}

TEST(FrameRecorder, CapKeepsTheFirstAndLastEventFrames) {
  constexpr std::size_t half = kEventFramesKept / 2;
  for (std::size_t planned : {std::size_t{1}, kEventFramesKept, kEventFramesKept + 1, std::size_t{4096}}) {
    SCOPED_TRACE(planned);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < planned; ++i) kept += eventFrameKept(i, planned) ? 1 : 0;
    EXPECT_EQ(kept, std::min(planned, kEventFramesKept));
    EXPECT_TRUE(eventFrameKept(0, planned));
    EXPECT_TRUE(eventFrameKept(planned - 1, planned));
    if (planned > kEventFramesKept) {
      EXPECT_TRUE(eventFrameKept(half - 1, planned));
      EXPECT_FALSE(eventFrameKept(half, planned));
      EXPECT_FALSE(eventFrameKept(planned - half - 1, planned));
      EXPECT_TRUE(eventFrameKept(planned - half, planned));
    }
  }
}

// A connection that answers screenshots from a list, and runs a step of
// the game's own after each one: when the game moves on during a capture
// cannot be chosen in a real browser.
class ScreenshotsFromList : public lumivane::cdp {
 public:
  std::vector<std::string> shots;
  std::function<void(std::size_t)> afterCapture;
  std::size_t taken = 0;

  lumivane::Result<std::int64_t> send(std::string_view, const lumivane::json::Value&, std::string_view) override {
    return ++taken;
  }
  lumivane::Result<void> callRaw(const platform::Context&, std::string_view method, const lumivane::json::Value&,
                                 std::string_view, lumivane::json::RawJSON* result) override {
    if (method != "Page.captureScreenshot" || taken >= shots.size()) return platform::fail(platform::Error("no more"));
    const std::string png = shots[taken++];
    if (afterCapture) afterCapture(taken);
    if (result != nullptr) result->bytes = R"({"data":")" + platform::base64Encode(png) + R"("})";
    return {};
  }
  // Messages queued behind a completion, delivered by the next pause.
  std::function<void()> queued;
  lumivane::Result<void> pause(const platform::Context&, platform::Clock::duration) override {
    if (queued) std::exchange(queued, nullptr)();
    return {};
  }
  void close() override {}
};

// A recorder over a round of `planned` events whose first has just
// completed, with its stand-in connection; the frames folder goes with it.
struct AtFirstCompletion {
  std::string dir;
  lumivane::RunTrace trace;
  std::optional<lumivane::FrameRecorder> recorder;
  lumivane::observer obs;
  ScreenshotsFromList conn;

  AtFirstCompletion(std::string type, std::size_t planned)
      : dir(::testing::TempDir() + "frames-" + std::to_string(::getpid())) {
    if (auto made = lumivane::FrameRecorder::create(dir, dir + "-amounts.json", planned, &trace))
      recorder.emplace(std::move(*made));
    obs.result.events.push_back(releaseqa::Event{0, std::move(type), ""});
  }
  ~AtFirstCompletion() { std::filesystem::remove_all(dir); }
  void catchUp(std::optional<platform::Clock::time_point> repeatUntil = {}) {
    lumivane::DevToolsPageSession page(conn, "session");
    recorder->catchUp(platform::Context::background(), page, obs, repeatUntil);
  }
};

TEST(FrameRecorder, AnEventFrameIsACaptureFromBeforeTheGameMovedOn) {
  struct Case {
    const char* name;
    std::vector<std::string> shots;
    bool movedOnBefore;  // the next event had begun before the first capture
    int movesOnAfter;    // the game moves on once this many captures came back (0: never)
    bool windowEnded;    // no time left for a repeat
    std::string kept;
    std::int64_t captures;
    bool late, stable;
  };
  const Case cases[] = {
      {"settles at once", {"A", "A"}, false, 0, false, "A", 2, false, true},
      {"settles after an animation", {"A", "B", "C", "C"}, false, 0, false, "C", 4, false, true},
      {"moves on during the repeat", {"A", "B"}, false, 2, false, "A", 2, false, false},
      {"moves on during the first", {"A", "B"}, false, 1, false, "A", 1, true, false},
      {"had moved on already", {"A", "B"}, true, 0, false, "A", 1, true, false},
      {"repeat agrees though the game moved on", {"A", "A"}, false, 2, false, "A", 2, false, true},
      {"no time left to repeat", {"A", "A"}, false, 0, true, "A", 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AtFirstCompletion at("reveal", 2);
    ASSERT_TRUE(at.recorder);
    at.obs.pendingEvent = c.movedOnBefore;
    at.conn.shots = c.shots;
    at.conn.afterCapture = [&](std::size_t n) {
      if (static_cast<int>(n) == c.movesOnAfter) at.obs.pendingEvent = true;
    };
    std::optional<platform::Clock::time_point> repeatUntil;
    if (c.windowEnded) repeatUntil = platform::Clock::now();
    at.catchUp(repeatUntil);

    auto kept = platform::readFileCapped(at.dir + "/000-event-0-reveal.png", 1 << 20);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, c.kept);
    auto parsed = platform::json::parseValueTree(at.trace.json());
    ASSERT_TRUE(parsed);
    const auto& frames =
        std::get<platform::json::Value::Array>(std::get<platform::json::Value::Object>(parsed->v).at("frames").v);
    ASSERT_EQ(frames.size(), 1u);
    const auto& f = std::get<platform::json::Value::Object>(frames[0].v);
    EXPECT_EQ(std::get<platform::json::Number>(f.at("captures").v).literal, std::to_string(c.captures));
    EXPECT_EQ(std::get<bool>(f.at("late").v), c.late);
    EXPECT_EQ(std::get<bool>(f.at("stable").v), c.stable);
  }
}

// The round's end must reach the drive at once: the last event's frame is
// not repeated then, but taken again in the settle window that follows.
TEST(FrameRecorder, TheRoundEndingHandsTheLastFrameToTheSettleWindow) {
  AtFirstCompletion at("finalWin", 1);
  ASSERT_TRUE(at.recorder);
  at.conn.shots = {"A", "B", "B"};
  at.conn.afterCapture = [&](std::size_t) { at.obs.result.completed = true; };

  at.catchUp();
  EXPECT_EQ(at.conn.taken, 1u) << "no repeat once the round ended";
  EXPECT_FALSE(std::filesystem::exists(at.dir + "/000-event-0-finalWin.png"));

  at.catchUp(platform::Clock::now() + std::chrono::seconds(10));
  EXPECT_EQ(at.conn.taken, 3u);
  auto kept = platform::readFileCapped(at.dir + "/000-event-0-finalWin.png", 1 << 20);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "B");
  EXPECT_EQ(at.recorder->skipped(), 0);
}

// The round's end already queued behind the last completion: no capture
// before the drive learns of it.
TEST(FrameRecorder, TheRoundsEndQueuedBehindTheLastCompletionComesFirst) {
  AtFirstCompletion at("finalWin", 1);
  ASSERT_TRUE(at.recorder);
  at.conn.shots = {"A", "A"};
  at.conn.queued = [&] { at.obs.result.completed = true; };

  at.catchUp();
  EXPECT_EQ(at.conn.taken, 0u);
  at.catchUp(platform::Clock::now() + std::chrono::seconds(10));
  EXPECT_EQ(at.conn.taken, 2u);
  EXPECT_TRUE(std::filesystem::exists(at.dir + "/000-event-0-finalWin.png"));
}

}  // namespace
