#pragma once
// Grey levels of a picture, as both ways of reading drawn text binarise it:
// luma, and Otsu's level, which splits a histogram of levels in two.
#include <array>
#include <cstdint>
#include <optional>

namespace lumivane::image {

// Luma (Rec. 601) of an RGB pixel, in whole levels.
inline std::uint8_t luma(const std::uint8_t* rgb) {
  return static_cast<std::uint8_t>((299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2]) / 1000u);
}

using LevelCounts = std::array<std::int64_t, 256>;

// Otsu's level over the levels [from, to]: the level t (levels up to t one
// class, those above it the other) with the largest variance between the
// two classes, the lowest such level on a tie; nothing when no level leaves
// pixels on both sides.
std::optional<int> otsuLevel(const LevelCounts& counts, int from = 0, int to = 255);

}  // namespace lumivane::image
