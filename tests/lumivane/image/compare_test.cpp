#include "lumivane/image/compare.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "synthetic.hpp"

namespace {

using namespace lumivane::image;
using namespace lumivane::image::testing;

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kBlack{0, 0, 0};
constexpr Colour kGrey{128, 128, 128};
constexpr Colour kTeal{0, 128, 128};
constexpr Colour kRed{255, 0, 0};
constexpr Colour kYellow{255, 255, 0};

// A white page with a black band whose left edge is smoothed by one grey
// column at `edge`, as a browser draws a shape that does not sit on the
// pixel grid.
Rgba smoothedEdge(std::int64_t edge) {
  // With edge 10, column 10 is grey and columns 11 to 23 are black; with edge 11 both move right
  // by one. The two images therefore differ in columns 10 and 11 over 16 rows, which gives the 32
  // pixels and the box {10, 0, 2, 16} expected when antialiasing is counted.
  Rgba image = canvas(24, 16, kWhite);
  fill(image, {edge, 0, 1, 16}, kGrey);
  fill(image, {edge + 1, 0, 24 - edge - 1, 16}, kBlack);
  return image;
}

// A 64x48 background with two separate panels of 20x12, 240 pixels each. The share test relies on
// these areas.
Rgba page() {
  Rgba image = canvas(64, 48, {30, 40, 90});
  fill(image, {8, 8, 20, 12}, {255, 204, 77});
  fill(image, {36, 8, 20, 12}, {92, 200, 255});
  return image;
}

// Takes the image by value, so the caller's copy keeps its pixels.
Rgba withBlock(Rgba image, const Rect& r, Colour c) {
  fill(image, r, c);
  return image;
}

TEST(Compare, JudgesAsAPersonWould) {
  const Rect block{40, 30, 6, 4};
  Rgba nudged = page();
  fill(nudged, {10, 10, 1, 1}, {255, 201, 80});  // three levels off
  struct Case {
    const char* name;
    Rgba expected, actual;
    CompareOptions options;
    bool sameSize, identical, passed;
    std::int64_t differing;
    bool antialiased;
    std::optional<Rect> box;
  } cases[] = {
      {"identical", page(), page(), {}, true, true, true, 0, false, std::nullopt},
      {"one pixel a few levels off", page(), nudged, {}, true, false, true, 0, false, std::nullopt},
      {"smoothed edge one pixel over",
       smoothedEdge(10),
       smoothedEdge(11),
       {},
       true,
       false,
       true,
       0,
       true,
       std::nullopt},
      {"smoothed edge counted when asked",
       smoothedEdge(10),
       smoothedEdge(11),
       {.ignoreAntialiasing = false},
       true,
       false,
       false,
       32,
       false,
       Rect{10, 0, 2, 16}},
      {"sharp edge one pixel over is a change",
       withBlock(canvas(24, 16, kWhite), {10, 0, 14, 16}, kBlack),
       withBlock(canvas(24, 16, kWhite), {11, 0, 13, 16}, kBlack),
       {},
       true,
       false,
       false,
       16,
       false,
       Rect{10, 0, 1, 16}},
      {"changed block", page(), withBlock(page(), block, kTeal), {}, true, false, false, 24, false, block},
      {"changed block masked",
       page(),
       withBlock(page(), block, kTeal),
       {.masks = {{38, 28, 10, 10}}},
       true,
       false,
       true,
       0,
       false,
       std::nullopt},
      {"block half masked",
       page(),
       withBlock(page(), block, kTeal),
       {.masks = {{0, 0, 43, 48}}},
       true,
       false,
       false,
       12,
       false,
       Rect{43, 30, 3, 4}},
      {"small change within the allowed share, regions not judged",
       page(),
       withBlock(page(), block, kTeal),
       {.maxDifferingShare = 24.0 / (64 * 48), .judgeRegions = false},
       true,
       false,
       true,
       24,
       false,
       block},
      {"faint change below a coarse threshold",
       page(),
       withBlock(page(), block, {40, 50, 100}),
       {.threshold = 0.2},
       true,
       false,
       true,
       0,
       false,
       std::nullopt},
      {"faint change above a fine threshold",
       page(),
       withBlock(page(), block, {40, 50, 100}),
       {.threshold = 0.02},
       true,
       false,
       false,
       24,
       false,
       block},
      {"transparent colours alike",
       canvas(4, 4, {0, 0, 0, 0}),
       canvas(4, 4, {255, 255, 255, 0}),
       {},
       true,
       false,
       true,
       0,
       false,
       std::nullopt},
      {"different width", page(), canvas(65, 48, kWhite), {}, false, false, false, 0, false, std::nullopt},
      {"different height", page(), canvas(64, 47, kWhite), {}, false, false, false, 0, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Comparison r = compare(c.expected, c.actual, c.options);
    EXPECT_EQ(r.sameSize, c.sameSize);
    EXPECT_EQ(r.identical, c.identical);
    EXPECT_EQ(r.passed, c.passed);
    EXPECT_EQ(r.differing, c.differing);
    EXPECT_EQ(r.antialiased > 0, c.antialiased) << r.antialiased;
    EXPECT_EQ(r.box, c.box);
  }
}

// A change as small as one character fails however little of the frame it
// is; the thin, scattered marks that rendering noise leaves do not. On a
// 1280 x 720 frame the default share alone allows 184 pixels.
TEST(Compare, ARegionDenseEnoughToBeACharacterFails) {
  const Rgba blank = canvas(1280, 720, kWhite);
  Rgba scattered = blank;
  for (std::int64_t i = 0; i < 150; ++i) fill(scattered, {(i * 37) % 1200 + 20, (i * 53) % 680 + 20, 1, 1}, kBlack);
  const Rgba edgeLine = withBlock(blank, {300, 200, 160, 1}, kBlack);
  Rgba diagonal = blank;
  for (std::int64_t i = 0; i < 60; ++i) fill(diagonal, {500 + i, 100 + i, 1, 1}, kBlack);
  const Rect digit{464, 321, 7, 10};
  const Rgba filled = withBlock(blank, digit, kBlack);
  Rgba outlined = withBlock(filled, {465, 322, 5, 8}, kWhite);
  // A digit's change in small phone text: 7 pixels in 4x3, a seven's shape.
  const Rect smallDigit{200, 400, 4, 3};
  const Rgba small =
      withBlock(withBlock(withBlock(blank, smallDigit, kBlack), {201, 401, 2, 2}, kWhite), {203, 402, 1, 1}, kWhite);
  // Two pixels across: a moved edge, however dense.
  const Rgba twoAcross = withBlock(blank, {600, 500, 2, 6}, kBlack);
  struct Case {
    const char* name;
    Rgba actual;
    bool passed;
    std::optional<Region> glyph;
  } cases[] = {
      {"identical", blank, true, std::nullopt},
      {"scattered single pixels", scattered, true, std::nullopt},
      {"a thin one-pixel edge line", edgeLine, true, std::nullopt},
      {"a one-pixel diagonal", diagonal, true, std::nullopt},
      {"a filled digit-sized blob", filled, false, Region{digit, 70}},
      {"an outlined digit-sized blob", outlined, false, Region{digit, 30}},
      {"a digit's change in small phone text", small, false, Region{smallDigit, 7}},
      {"a dense block two pixels across", twoAcross, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Comparison r = compare(blank, c.actual, {});
    EXPECT_EQ(r.passed, c.passed);
    EXPECT_EQ(r.glyph, c.glyph);
    EXPECT_LE(r.differing, 184) << "the share alone would pass every case";
  }
  // The same answer when only deciding whether two frames differ.
  EXPECT_TRUE(perceptiblyDifferent(blank, outlined));
  EXPECT_FALSE(perceptiblyDifferent(blank, edgeLine));
}

TEST(ConnectedRegions, EightNeighboursJoinAndRowEndsDoNot) {
  constexpr std::int64_t kWidth = 10;
  const auto at = [](std::int64_t x, std::int64_t y) { return y * kWidth + x; };
  struct Case {
    const char* name;
    std::vector<std::int64_t> points;
    std::vector<Region> regions;
  } cases[] = {
      {"none", {}, {}},
      {"diagonal neighbours join", {at(2, 1), at(3, 2), at(4, 3)}, {{{2, 1, 3, 3}, 3}}},
      {"up-right neighbour joins", {at(5, 1), at(4, 2)}, {{{4, 1, 2, 2}, 2}}},
      {"a row's end and the next row's start stay apart", {at(9, 0), at(0, 1)}, {{{9, 0, 1, 1}, 1}, {{0, 1, 1, 1}, 1}}},
      {"two arms meeting below are one region",
       {at(1, 0), at(5, 0), at(1, 1), at(5, 1), at(2, 2), at(3, 2), at(4, 2)},
       {{{1, 0, 5, 3}, 7}}},
      {"a gap of one pixel keeps them apart", {at(1, 4), at(3, 4)}, {{{1, 4, 1, 1}, 1}, {{3, 4, 1, 1}, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(connectedRegions(c.points, kWidth), c.regions);
  }
}

TEST(Compare, DiffImageMarksWhatDiffers) {
  Rgba expected = smoothedEdge(10);
  Rgba actual = smoothedEdge(11);
  // The teal square lies on white, well away from the edge columns, so the box must cover it alone
  // and leave out the antialiased pixels.
  fill(actual, {2, 3, 2, 2}, kTeal);
  Rgba diff;
  const Comparison r = compare(expected, actual, {}, &diff);
  EXPECT_FALSE(r.passed);
  EXPECT_EQ(r.box, (Rect{2, 3, 2, 2}));
  ASSERT_EQ(diff.width, expected.width);
  ASSERT_EQ(diff.height, expected.height);
  EXPECT_TRUE(pixel(diff, 2, 3) == kRed);
  EXPECT_TRUE(pixel(diff, 10, 5) == kYellow);
  EXPECT_TRUE(pixel(diff, 11, 5) == kYellow);
  // Unchanged pixels are a faded grey of the expected image: white stays
  // white, black becomes a light grey.
  EXPECT_TRUE(pixel(diff, 0, 0) == kWhite);
  // Column 20 is black in both images, so this reads an unchanged pixel.
  const Colour faded = pixel(diff, 20, 5);
  EXPECT_EQ(faded.r, faded.g);
  EXPECT_EQ(faded.g, faded.b);
  EXPECT_GT(faded.r, 200);
  EXPECT_LT(faded.r, 255);

  // Identical images still give a diff image, with no marks; images of
  // different sizes give an empty one.
  EXPECT_TRUE(compare(expected, expected, {}, &diff).identical);
  EXPECT_TRUE(pixel(diff, 10, 5) == pixel(diff, 10, 6));
  // Red and yellow marks both have a red value of 255, so any other value rules out either mark.
  // The same diff object was yellow here after the first call, so this also shows that it is
  // rewritten.
  EXPECT_NE(pixel(diff, 10, 5).r, 255);
  EXPECT_FALSE(compare(expected, page(), {}, &diff).sameSize);
  EXPECT_EQ(diff, Rgba{});
}

TEST(Compare, PerceptiblyDifferent) {
  EXPECT_FALSE(perceptiblyDifferent(page(), page()));
  Rgba nudged = page();
  // Steps over four-byte pixels and flips the lowest bit of red, such as 30 to 31. The images
  // differ everywhere, yet by too little to be perceptible.
  for (std::size_t i = 0; i < nudged.pixels.size(); i += 4) nudged.pixels[i] ^= 1;  // every pixel one level off
  EXPECT_FALSE(perceptiblyDifferent(page(), nudged));
  EXPECT_TRUE(perceptiblyDifferent(page(), withBlock(page(), {0, 0, 2, 2}, kWhite)));
  EXPECT_TRUE(perceptiblyDifferent(page(), canvas(64, 47, kWhite)));
}

// Decoded row by row, two images give the whole images' answer, neither is
// decoded further than the rows that decide it, and one cut short before
// them is an error that names it, never "the same".
TEST(Compare, PerceptiblyDifferentDecodingOnlyWhatDecides) {
  Rgba nudged = page();
  for (std::size_t i = 0; i < nudged.pixels.size(); i += 4) nudged.pixels[i] ^= 1;
  const struct Case {
    const char* name;
    Rgba frame;
    std::int64_t mostRows;  // decoded at most: the deciding row and the two its pixels look at below
  } cases[] = {
      {"the same page", page(), 48},
      {"one level off everywhere", nudged, 48},
      {"a block in the top rows", withBlock(page(), {0, 0, 2, 2}, kWhite), 3},
      {"a block in the bottom rows", withBlock(page(), {0, 44, 4, 4}, kWhite), 47},
      {"another size", canvas(64, 47, kWhite), 47},
  };
  const std::string pagePNG = *encodePNG(page());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string png = *encodePNG(c.frame);
    auto ready = PNGRows::open(pagePNG);
    auto rows = PNGRows::open(png);
    ASSERT_TRUE(ready.has_value() && rows.has_value());
    const auto differs = perceptiblyDifferent(*ready, *rows);
    ASSERT_TRUE(differs.has_value()) << differs.error().text();
    EXPECT_EQ(*differs, perceptiblyDifferent(page(), c.frame));
    EXPECT_LE(rows->rowsDecoded(), c.mostRows);
    // Of another size, both are decoded whole to be known as images.
    EXPECT_LE(ready->rowsDecoded(), c.frame.height == page().height ? c.mostRows : page().height);
    if (c.mostRows == c.frame.height) {
      EXPECT_EQ(rows->image(), c.frame);
    }

    auto whole = PNGRows::open(pagePNG);
    auto cut = PNGRows::open(std::string_view(png).substr(0, png.size() - 40));
    if (!cut) continue;  // cut into the header: not an image at all
    EXPECT_FALSE(perceptiblyDifferent(*whole, *cut).has_value());
    EXPECT_TRUE(cut->broken());
    EXPECT_FALSE(whole->broken());
  }
}

TEST(DominantColourShare, ShareOfTheMostCommonColourAndWhetherItIsAlmostAll) {
  Rgba noisy = canvas(40, 10, {30, 40, 90});
  for (std::int64_t x = 0; x < 40; x += 2) fill(noisy, {x, 0, 1, 10}, {32, 38, 91});
  Rgba halves = canvas(40, 10, kBlack);
  fill(halves, {0, 0, 19, 10}, kWhite);
  struct Case {
    const char* name;
    Rgba image;
    double share;
  } cases[] = {
      {"one colour", canvas(8, 8, kTeal), 1.0},
      {"one colour with noise", noisy, 1.0},
      {"most common of two", halves, 21.0 / 40},
      {"a page of several colours", page(), 1.0 - 2.0 * 240 / (64 * 48)},
      {"empty", Rgba{}, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(dominantColourShare(c.image), c.share);
    // Its early answer agrees with the share on either side of it.
    EXPECT_EQ(almostOneColour(c.image, c.share - 1e-9), c.share > 0);
    EXPECT_FALSE(almostOneColour(c.image, c.share + 0.01));
    if (c.image.pixels.empty()) continue;
    // Decoded row by row, the same answers.
    const std::string png = *encodePNG(c.image);
    for (const double share : {c.share - 1e-9, c.share + 0.01}) {
      auto rows = PNGRows::open(png);
      ASSERT_TRUE(rows.has_value());
      const auto blank = almostOneColour(*rows, share);
      ASSERT_TRUE(blank.has_value()) << blank.error().text();
      EXPECT_EQ(*blank, almostOneColour(c.image, share)) << share;
    }
  }
}

// A screen that shows anything is told in its first rows, and the rest is
// not inflated (nor needed: a cut further down does not matter); one of a
// single colour is decoded whole, so a cut there is an error.
TEST(DominantColourShare, AlmostOneColourDecodesOnlyTheRowsThatDecide) {
  // Colours a compressor cannot fold, so half the file holds far fewer rows.
  Rgba noise = canvas(64, 480, kBlack);
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < noise.pixels.size(); i += 4) {
    for (std::size_t k = 0; k < 3; ++k) {
      seed = seed * 1664525u + 1013904223u;
      noise.pixels[i + k] = static_cast<std::uint8_t>(seed >> 24);
    }
  }
  Rgba statusLine = canvas(64, 480, kTeal);
  fill(statusLine, {0, 470, 64, 10}, kYellow);
  const struct Case {
    const char* name;
    Rgba image;
    bool blank;
    std::int64_t mostRows;
  } cases[] = {
      {"noise", noise, false, 16},
      {"one colour", canvas(64, 480, kTeal), true, 480},
      {"one colour and a status line at the bottom", statusLine, false, 480},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string png = *encodePNG(c.image);
    auto rows = PNGRows::open(png);
    ASSERT_TRUE(rows.has_value());
    const auto blank = almostOneColour(*rows, 0.98);
    ASSERT_TRUE(blank.has_value());
    EXPECT_EQ(*blank, c.blank);
    EXPECT_LE(rows->rowsDecoded(), c.mostRows);

    auto cut = PNGRows::open(std::string_view(png).substr(0, png.size() / 2));
    const bool answered = cut.has_value() && almostOneColour(*cut, 0.98).has_value();
    EXPECT_EQ(answered, c.mostRows < c.image.height);
  }
}

}  // namespace
