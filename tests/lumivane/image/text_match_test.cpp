// Which candidate text a box shows, on boxes drawn with a small block font:
// light and dark text, outlined text, text a little off the box's centre or
// larger than the candidates were rendered, a box showing a decoy, and boxes
// showing nothing or another text.
#include "lumivane/image/text_match.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "synthetic.hpp"

namespace {

using namespace lumivane::image;
using namespace lumivane::image::testing;

// Three by five cells a glyph, one cell between glyphs.
const std::map<char, const char*> kGlyphs = {
    {'0', "111101101101111"},
    {'1', "010110010010111"},
    {'8', "111101111101111"},
    {',', "000000000010100"},
};

struct Drawn {
  std::int64_t cell = 4;            // pixels a cell
  std::int64_t x = 6, y = 6;        // where the first glyph starts
  Colour fill{245, 215, 110};       // the text
  Colour ground{11, 8, 32};         // around it
  std::optional<Colour> outline{};  // a cell-wide stroke around the text
};

// `text` painted into a 96x40 box as `d` says.
Rgba box(const std::string& text, const Drawn& d) {
  Rgba image = canvas(96, 40, d.ground);
  auto each = [&](auto paint) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char* g = kGlyphs.at(text[i]);
      for (int k = 0; k < 15; ++k) {
        if (g[k] == '1') paint(d.x + (static_cast<std::int64_t>(i) * 4 + k % 3) * d.cell, d.y + (k / 3) * d.cell);
      }
    }
  };
  if (d.outline) {
    each([&](std::int64_t x, std::int64_t y) { fill(image, {x - 2, y - 2, d.cell + 4, d.cell + 4}, *d.outline); });
  }
  each([&](std::int64_t x, std::int64_t y) { fill(image, {x, y, d.cell, d.cell}, d.fill); });
  return image;
}

// A candidate as a canvas renders text: black ink on a transparent ground.
Rgba rendered(const std::string& text) {
  Drawn d{.cell = 4, .x = 4, .y = 4, .fill = {0, 0, 0, 255}, .ground = {0, 0, 0, 0}};
  Rgba image = box(text, d);
  return image;
}

TEST(TextMatch, PicksTheTextTheBoxShows) {
  const std::vector<std::string> texts = {"0,80", "8,00", "0,08", "0,81"};
  std::vector<Rgba> candidates;
  for (const auto& t : texts) candidates.push_back(rendered(t));
  struct Case {
    std::string name;
    std::string shows;
    Drawn drawn;
    std::optional<std::string> picked;  // none: no candidate is sure
  };
  const Case cases[] = {
      {"light on dark", "0,80", {}, "0,80"},
      {"dark on light", "0,80", {.fill = {20, 20, 20}, .ground = {230, 230, 230}}, "0,80"},
      {"outlined, on a middle grey", "0,80", {.ground = {120, 120, 120}, .outline = Colour{0, 0, 0}}, "0,80"},
      {"off the box's centre", "0,80", {.x = 3, .y = 9}, "0,80"},
      {"larger than rendered", "0,80", {.cell = 5, .x = 2, .y = 3}, "0,80"},
      {"the tenfold decoy", "8,00", {}, "8,00"},
      {"one minor unit more", "0,81", {}, "0,81"},
      {"another text", "1,11", {}, std::nullopt},
      {"nothing", "", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scores = textScores(box(c.shows, c.drawn), candidates);
    ASSERT_EQ(scores.size(), texts.size());
    const auto pick = pickText(scores);
    if (!c.picked) {
      EXPECT_FALSE(pick.shown.has_value()) << texts[pick.best] << " " << pick.bestScore;
      continue;
    }
    ASSERT_TRUE(pick.shown.has_value()) << texts[pick.best] << " " << pick.bestScore << " " << pick.runnerUp;
    EXPECT_EQ(texts[*pick.shown], *c.picked);
    EXPECT_GE(pick.bestScore, kTextMatchThreshold);
  }
}

TEST(TextMatch, ASureTextClearsTheThresholdAndTheMargin) {
  struct Case {
    std::string name;
    std::vector<double> scores;
    std::optional<std::size_t> shown;
  };
  const Case cases[] = {
      {"clear", {0.97, 0.93, 0.85}, 0},
      {"best second", {0.90, 0.97}, 1},
      {"under the threshold", {0.79, 0.5}, std::nullopt},
      {"too close to the next", {0.95, 0.94}, std::nullopt},
      {"alone", {0.9}, 0},
      {"no candidates", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pickText(c.scores).shown, c.shown);
  }
}

TEST(TextMatch, CroppedClipsToTheImage) {
  Rgba image = canvas(10, 10, {1, 2, 3});
  fill(image, {8, 8, 2, 2}, {9, 9, 9});
  const Rgba part = cropped(image, {7, 7, 10, 10});
  EXPECT_EQ(part.width, 3);
  EXPECT_EQ(part.height, 3);
  EXPECT_EQ(pixel(part, 2, 2), (Colour{9, 9, 9}));
  EXPECT_EQ(cropped(image, {20, 20, 5, 5}).width, 0);
}

}  // namespace
