// What the frame recorder names its files and which event frames its cap
// keeps; the frames themselves are taken in the real browser by the tools'
// end-to-end tests.
#include "lumivane/run/frame_recorder.hpp"

#include <gtest/gtest.h>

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

}  // namespace
