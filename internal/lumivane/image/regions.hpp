#pragma once
// The connected regions of a comparison's differing pixels, and which of them
// is dense enough to be a changed character rather than rendering noise.
#include <cstdint>
#include <optional>
#include <vector>

#include "lumivane/image/rgba.hpp"

namespace lumivane::image {

// One 8-connected region of differing pixels.
struct Region {
  Rect box;
  std::int64_t pixels = 0;
  // The share of the box's pixels that differ.
  double fill() const {
    const auto area = box.width * box.height;
    return area > 0 ? static_cast<double>(pixels) / static_cast<double>(area) : 0.0;
  }
  friend bool operator==(const Region&, const Region&) = default;
};

// What a glyph's change looks like, measured on digits the browser draws:
// the fixture game's DOM amount (Chromium, 16 px sans-serif) against the
// same text with one digit changed, and a 14 px canvas count-up of 0.80
// against 8.00. Each changed digit left one region of 12 to 31 pixels in a
// box of 3x4 to 7x11 with a fill of 0.28 to 0.62. Anti-aliasing that the
// comparison does not recognise, seen on frames of the same build from runs
// on the real clock and beside busy loops, never came closer than single
// pixels and one-pixel lines: at most 4 pixels in a region, and never 3
// pixels across in both directions.
inline constexpr std::int64_t kGlyphMinSide = 3;
inline constexpr std::int64_t kGlyphMinPixels = 8;
inline constexpr double kGlyphMinFill = 0.25;

inline bool glyphLike(const Region& r) {
  return r.box.width >= kGlyphMinSide && r.box.height >= kGlyphMinSide && r.pixels >= kGlyphMinPixels &&
         r.fill() >= kGlyphMinFill;
}

// The regions of `points`, each the linear index y * width + x of a pixel,
// in ascending order (the order a raster scan finds them). Regions come in
// the order of their first pixel.
std::vector<Region> connectedRegions(const std::vector<std::int64_t>& points, std::int64_t width);

// The glyph-like region of `regions` with the most pixels, if any; and the
// region with the most pixels among the others (what the rule let pass).
struct RegionSummary {
  std::optional<Region> glyph;
  std::optional<Region> largestOther;
};
RegionSummary summarise(const std::vector<Region>& regions);

}  // namespace lumivane::image
