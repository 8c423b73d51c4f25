#pragma once
// Comparing a screenshot with an approved one as a person would: exactly
// first, then pixel by pixel in a perceptual colour space, leaving out the
// pixels that only anti-aliasing moved and the areas that move on their own.
#include <cstdint>
#include <optional>
#include <vector>

#include "lumivane/image/png.hpp"
#include "lumivane/image/regions.hpp"
#include "lumivane/image/rgba.hpp"

namespace lumivane::image {

// Measured on the fixture game's final desktop screenshot (1280 x 720)
// against copies of the game with one thing changed. The last frame of its
// cell animation (cells 0.4 px higher at 97 % opacity) differs in 220,743
// pixels, 212,360 of them by under 10 levels; a ten-level grey step is 0.038
// here. With anti-aliasing ignored, 142 pixels stay beyond 0.05 and 45
// beyond 0.1. A one-letter change of the title ("REELS" to "REALS") stays at
// 998 pixels at 0.05 and 835 at 0.1, a symbol drawn in another colour at
// 28,455 at either. So 0.1 leaves the noise a third of what 0.05 does and
// loses no real change measured; 0.2 would also pass colour shifts of up to
// about 50 grey levels.
inline constexpr double kDefaultThreshold = 0.1;
// Between the two measurements above at 0.1: four times the animation
// frame's 45 pixels (0.0049 %) and under a quarter of the changed letter's
// 835 (0.091 %); 184 pixels of a 1280 x 720 screenshot. Repeated runs of the
// same build (8 each of both games on desktop and on a phone) gave identical
// pixels every time, so plain rendering noise never reaches it.
inline constexpr double kDefaultMaxDifferingShare = 0.0002;

// How the diff image marks a differing pixel (red) and one that only
// anti-aliasing moved (yellow); every other pixel is a faded grey.
inline constexpr std::uint8_t kDifferingMark[4] = {255, 0, 0, 255};
inline constexpr std::uint8_t kAntialiasedMark[4] = {255, 255, 0, 255};

struct CompareOptions {
  // Largest colour difference still counted as the same colour, as a share
  // of the difference between black and white in YIQ (0 to 1).
  double threshold = kDefaultThreshold;
  // Pixels that differ only because an edge was smoothed differently are
  // counted apart (Comparison::antialiased) and do not fail a comparison.
  bool ignoreAntialiasing = true;
  // Areas left out of the comparison, such as a ticker that never stands still.
  std::vector<Rect> masks;
  // Largest share of all pixels that may differ for the comparison to pass.
  double maxDifferingShare = kDefaultMaxDifferingShare;
  // Each connected region of differing pixels is also judged on its own: one
  // dense enough to be a changed character (glyphLike) fails the comparison
  // whatever the share.
  bool judgeRegions = true;
};

struct Comparison {
  bool sameSize = false;
  // Every decoded pixel equal: passed without a perceptual look.
  bool identical = false;
  // Pixels beyond the threshold, not anti-aliasing, outside every mask.
  std::int64_t differing = 0;
  // Pixels beyond the threshold that anti-aliasing explains (counted only
  // when options.ignoreAntialiasing is set).
  std::int64_t antialiased = 0;
  // The smallest rectangle holding every differing pixel; none when no pixel differs.
  std::optional<Rect> box;
  // With options.judgeRegions: the largest region that looks like a changed
  // character (which fails the comparison), and the largest of the rest.
  // Left empty when the share alone failed it first, counting stopped.
  std::optional<Region> glyph;
  std::optional<Region> largestOther;
  bool passed = false;
};

// Compares `actual` with `expected`. Images of different sizes never pass.
// When `diff` is given it receives an image of the same size: a faded grey
// copy of `expected`, differing pixels red, anti-aliased pixels yellow (an
// empty image when the sizes differ).
Comparison compare(const Rgba& expected, const Rgba& actual, const CompareOptions& options, Rgba* diff = nullptr);

// True when the two images would fail a comparison with the default options;
// it stops looking at the first pixel that decides it.
bool perceptiblyDifferent(const Rgba& a, const Rgba& b);
// The same answer with both decoded only through the rows that decide it;
// ErrPNG when one breaks off before them (PNGRows::broken says which).
Result<bool> perceptiblyDifferent(PNGRows& a, PNGRows& b);

// The share of pixels (0 to 1) within the default threshold of the image's
// most common colour; 0 for an empty image. Near 1, the screen shows one
// colour and nothing else.
double dominantColourShare(const Rgba& image);

// Whether dominantColourShare(image) >= share, without looking at every
// pixel when enough of them are of other colours.
bool almostOneColour(const Rgba& image, double share);
// The same answer, decoding only as many rows as it takes: a screen that
// shows anything is decided in its first rows, one that is almost one
// colour only at its end (its image is then whole). ErrPNG when the image
// breaks off before the answer.
Result<bool> almostOneColour(PNGRows& rows, double share);

}  // namespace lumivane::image
