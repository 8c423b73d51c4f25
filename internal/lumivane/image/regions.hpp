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

// What a changed character looks like, measured with bench/glyph_rule.sh:
// the fixture game built to show its 0.80 win as 8.00 (the same glyphs in
// other places, Chromium's DOM text at 16 px) against the correct build.
// Only the final win's frame and the final frame change. On the phone the
// change (0 and 8 trading places in "€0.80") leaves 25 pixels, the largest
// region 8 pixels in 4x3 (fill 0.66), so the minimum below stays under it
// with room for a font a little smaller. The desktop's frames differ in 108
// pixels in all, under the 184 the share allows, and their largest region
// is 30 pixels in 7x5 (fill 0.85). Frames of the same build, on the stepped
// clock idle and beside busy loops and on the real clock (69 pairs of both
// games on desktop and phone), were byte-identical. The fixture's cells
// drawn as its animation leaves them a frame early (0.4 px high, 97 %
// opaque), a stand-in for another rasteriser, differ in 45 pixels whose
// largest region is 2 pixels in 2x1. What anti-aliasing leaves that the
// comparison does not recognise is a moved edge (one or two pixels across,
// however long: regions of 1x16 and 2x12 on the page moved a quarter pixel)
// or scattered pixels (fill under 0.2 over a box, such as 260 pixels in
// 34x43 on the engine game's canvas moved a quarter pixel).
// So: at least 3 pixels across both ways, at least 6 pixels, and a quarter
// of its box.
inline constexpr std::int64_t kGlyphMinSide = 3;
inline constexpr std::int64_t kGlyphMinPixels = 6;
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
