#include "lumivane/ocr/binarise.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace lumivane::ocr;

GreyImage fromRows(const std::vector<std::string>& rows, std::uint8_t dark, std::uint8_t light) {
  GreyImage image{static_cast<std::int64_t>(rows[0].size()), static_cast<std::int64_t>(rows.size()), {}};
  for (const std::string& row : rows) {
    for (char c : row) image.pixels.push_back(c == '#' ? light : dark);
  }
  return image;
}

std::vector<std::string> toRows(const GreyImage& image) {
  std::vector<std::string> rows;
  for (std::int64_t y = 0; y < image.height; ++y) {
    std::string row;
    for (std::int64_t x = 0; x < image.width; ++x) row += image.pixels[y * image.width + x] == 0 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// Whichever way round the crop is lit, the text (the smaller class) comes
// out dark on light, inside its margin.
TEST(Binarise, TextComesOutDarkOnLightWhicheverWayItWasDrawn) {
  const std::vector<std::string> text = {"....", ".##.", "...."};
  const std::vector<std::string> expected = {"......", "......", "..##..", "......", "......"};
  struct Case {
    const char* name;
    std::uint8_t ground, ink;
  };
  for (const Case& c : {Case{"light text on dark", 20, 230}, Case{"dark text on light", 230, 20}}) {
    SCOPED_TRACE(c.name);
    // fromRows paints '#' with its `light` argument: the ink.
    const GreyImage image = fromRows(text, c.ground, c.ink);
    const auto threshold = otsuThreshold(image);
    ASSERT_TRUE(threshold);
    EXPECT_GE(*threshold, 20);
    EXPECT_LT(*threshold, 230);
    EXPECT_EQ(toRows(binarise(image, *threshold, 1)), expected);
  }
}

TEST(Binarise, OneLevelHasNoThreshold) { EXPECT_FALSE(otsuThreshold(fromRows({"...", "..."}, 90, 90))); }

TEST(Binarise, UpscaleKeepsLevelsAndDoublesTheSize) {
  const GreyImage image = fromRows({"#."}, 0, 200);
  const GreyImage big = upscale(image, 2);
  ASSERT_EQ(big.width, 4);
  ASSERT_EQ(big.height, 2);
  // Edge pixels keep their level; those between the two centres blend.
  EXPECT_EQ(big.pixels, (std::vector<std::uint8_t>{200, 150, 50, 0, 200, 150, 50, 0}));
}

}  // namespace
