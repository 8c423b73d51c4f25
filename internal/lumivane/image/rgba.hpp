#pragma once
// The one pixel buffer every image operation works on, and the rectangles
// that name parts of it.
#include <cstdint>
#include <vector>

namespace lumivane::image {

// RGBA, eight bits per channel, rows top to bottom with no padding:
// pixels.size() == width * height * 4.
struct Rgba {
  std::int64_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A rectangle in pixels: x and y of its top-left corner, then its size.
struct Rect {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
  bool contains(std::int64_t px, std::int64_t py) const {
    return px >= x && py >= y && px - x < width && py - y < height;
  }
};

}  // namespace lumivane::image
