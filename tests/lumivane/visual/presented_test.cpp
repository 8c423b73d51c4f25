// visual.presented over small synthetic frames: what an empty or still
// screen, a frame that is not a whole picture and a screenshot that is not
// the final frame look like to the check, and what passes.
#include "lumivane/visual/presented.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/image/png.hpp"
#include "synthetic.hpp"

namespace {

using lumivane::baseline::FrameFile;
using lumivane::visual::presented;
using namespace lumivane::image;
using namespace lumivane::image::testing;
using ::testing::HasSubstr;

constexpr Colour kBackground{20, 30, 60};
constexpr Colour kSymbol{240, 200, 40};

// A 64 x 48 screen: a plain background with `cells` symbols drawn on it.
std::string screen(int cells) {
  // The canvas and everything drawn on it are fixed, so two screens with the same count have the
  // same pixels and only the count can make frames differ.
  Rgba image = canvas(64, 48, kBackground);
  fill(image, {0, 40, 64, 8}, {90, 90, 90});  // a status bar, always there
  // Symbol i starts at column 4 + 12 * i and is 10 wide, in rows 8 to 27, clear of the status bar
  // that starts at row 40. Five symbols fit: the fifth, i = 4, covers columns 52 to 61 of 64.
  for (int i = 0; i < cells; ++i) fill(image, {4 + 12 * i, 8, 10, 20}, kSymbol);
  return *encodePNG(image);
}

// The same size as screen() but without even the status bar, so one colour holds 100.0 % of the
// pixels.
std::string blank() { return *encodePNG(canvas(64, 48, {255, 255, 255})); }

// A screenshot that ends before its closing chunk, or whose image data is
// damaged: both past the rows that tell whether it shows anything, which
// are all that is inflated of it.
std::string cutShort(const std::string& png) { return png.substr(0, png.size() - 12); }
std::string half(const std::string& png) { return png.substr(0, png.size() / 2); }
std::string damaged(std::string png) {
  png[png.size() - 20] ^= 0x55;  // inside the image data, before IEND
  return png;
}

TEST(VisualPresented, JudgesTheFramesOfARun) {
  struct Case {
    const char* name;
    std::vector<FrameFile> frames;
    const char* reason;  // nullptr: passes
    std::optional<std::string> screenshot = std::nullopt;
  };
  const Case cases[] = {
      {"the round drew symbols",
       {{"000-ready.png", screen(0)}, {"001-event-0-reveal.png", screen(3)}, {"002-final.png", screen(3)}},
       nullptr},
      {"one event frame of several changed is enough",
       {{"000-ready.png", screen(0)},
        {"001-event-0-reveal.png", screen(0)},
        {"002-event-1-reveal.png", screen(2)},
        {"003-final.png", screen(2)}},
       nullptr},
      {"nothing changed while the round was presented",
       {{"000-ready.png", screen(1)},
        {"001-event-0-reveal.png", screen(1)},
        {"002-event-1-finalWin.png", screen(1)},
        {"003-final.png", screen(1)}},
       "none of the 2 event frames differs perceptibly from the frame at adapter ready"},
      {"the final screenshot is blank",
       {{"000-ready.png", screen(0)}, {"001-event-0-reveal.png", screen(2)}, {"002-final.png", blank()}},
       "the final screenshot is almost one colour: 100.0 % of its pixels"},
      // `ready` and `final` are event types too: such an event frame is an
      // event frame, never the frame at adapter ready or the final one.
      {"an event of type ready",
       {{"000-ready.png", screen(0)}, {"001-event-0-ready.png", screen(3)}, {"002-final.png", screen(3)}},
       nullptr},
      {"an event of type final",
       {{"000-ready.png", screen(0)}, {"001-event-0-final.png", screen(3)}, {"002-final.png", screen(3)}},
       nullptr},
      {"an event of type final is no final screenshot",
       {{"000-ready.png", screen(0)}, {"001-event-0-final.png", screen(3)}},
       "no final screenshot"},
      {"no event frame", {{"000-ready.png", screen(0)}, {"001-final.png", screen(2)}}, "no event frame was kept"},
      {"no ready frame",
       {{"001-event-0-reveal.png", screen(2)}, {"002-final.png", screen(2)}},
       "no frame at adapter ready"},
      {"no final frame", {{"000-ready.png", screen(0)}, {"001-event-0-reveal.png", screen(2)}}, "no final screenshot"},
      {"an unreadable ready frame",
       {{"000-ready.png", "\x89PNG\r\n\x1a\nbroken"},
        {"001-event-0-reveal.png", screen(2)},
        {"002-final.png", screen(2)}},
       "the frame at adapter ready (000-ready.png) cannot be read as a PNG"},
      {"a final screenshot cut short",
       {{"000-ready.png", screen(0)}, {"001-event-0-reveal.png", screen(2)}, {"002-final.png", cutShort(screen(2))}},
       "the final screenshot (002-final.png) cannot be read as a PNG"},
      {"a damaged final screenshot",
       {{"000-ready.png", screen(0)}, {"001-event-0-reveal.png", screen(2)}, {"002-final.png", damaged(screen(2))}},
       "the final screenshot (002-final.png) cannot be read as a PNG"},
      // Every kept frame is decoded whole, not only those a comparison needs.
      {"a later event frame cut to half its bytes",
       {{"000-ready.png", screen(0)},
        {"001-event-0-reveal.png", screen(2)},
        {"002-event-1-reveal.png", half(screen(3))},
        {"003-final.png", screen(3)}},
       "the event frame (002-event-1-reveal.png) cannot be read as a PNG"},
      {"a later event frame damaged",
       {{"000-ready.png", screen(0)},
        {"001-event-0-reveal.png", screen(2)},
        {"002-event-1-reveal.png", damaged(screen(3))},
        {"003-final.png", screen(3)}},
       "the event frame (002-event-1-reveal.png) cannot be read as a PNG"},
      // The screenshot beside the frames is the final picture judged.
      {"the screenshot is the final frame",
       {{"000-ready.png", screen(0)}, {"001-event-0-reveal.png", screen(2)}, {"002-final.png", screen(2)}},
       nullptr,
       screen(2)},
      {"a blank screenshot that is the final frame",
       {{"000-ready.png", screen(0)}, {"001-event-0-reveal.png", screen(2)}, {"002-final.png", blank()}},
       "the final screenshot is almost one colour: 100.0 % of its pixels",
       blank()},
      {"a blank screenshot beside a final frame that shows the round",
       {{"000-ready.png", screen(0)}, {"001-event-0-reveal.png", screen(2)}, {"002-final.png", screen(2)}},
       "the final frame (002-final.png) is not the screenshot (screenshot.png): their bytes differ",
       blank()},
      {"a text file as the screenshot",
       {{"000-ready.png", screen(0)}, {"001-event-0-reveal.png", screen(2)}, {"002-final.png", "not a png at all"}},
       "the screenshot (screenshot.png) cannot be read as a PNG",
       "not a png at all"},
      {"a screenshot cut short beside frames without a final one",
       {{"000-ready.png", screen(0)}, {"001-event-0-reveal.png", screen(2)}},
       "the screenshot (screenshot.png) cannot be read as a PNG",
       half(screen(2))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto j = presented(c.frames, c.screenshot);
    EXPECT_EQ(j.check.id, "visual.presented");
    if (c.reason == nullptr) {
      EXPECT_EQ(j.check.status, "pass");
      EXPECT_TRUE(j.differences.empty()) << j.differences.front();
    } else {
      EXPECT_EQ(j.check.status, "fail");
      ASSERT_FALSE(j.differences.empty());
      EXPECT_THAT(j.differences.front(), HasSubstr(c.reason));
    }
  }
}

TEST(VisualPresented, FailsTheVerdictLikeTheBinding) {
  releaseqa::Report report;
  // The report starts as a pass in both fields, so the failure seen below must come from
  // addPresented.
  report.passed = true;
  report.browserStatus = "pass";
  // Ready and final without an event frame between them is one of the failing cases above.
  lumivane::visual::addPresented(report, presented({{"000-ready.png", screen(0)}, {"001-final.png", screen(0)}}));
  ASSERT_EQ(report.checks.size(), 1u);
  EXPECT_EQ(report.checks[0].status, "fail");
  EXPECT_FALSE(report.passed);
  EXPECT_EQ(report.browserStatus, "fail");
}

}  // namespace
