/*
 * Builds images in memory as rows of four-byte RGBA pixels, so tests can draw their input and read
 * single pixels back.
 */
#pragma once
// Small synthetic images for the image tests: a filled canvas, and a way to
// paint a rectangle on it.
#include <cstdint>

#include "lumivane/image/rgba.hpp"

namespace lumivane::image::testing {

struct Colour {
  // The default alpha lets a colour given as three values be opaque.
  std::uint8_t r, g, b, a = 255;
};

inline Rgba canvas(std::int64_t width, std::int64_t height, Colour c) {
  Rgba image{width, height, {}};
  image.pixels.reserve(static_cast<std::size_t>(width * height * 4));
  for (std::int64_t i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), {c.r, c.g, c.b, c.a});
  return image;
}

inline void fill(Rgba& image, const Rect& r, Colour c) {
  // Nothing is clipped, so the rectangle must lie inside the image.
  for (std::int64_t y = r.y; y < r.y + r.height; ++y) {
    for (std::int64_t x = r.x; x < r.x + r.width; ++x) {
      auto* p = &image.pixels[static_cast<std::size_t>(y * image.width + x) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
  }
}

inline Colour pixel(const Rgba& image, std::int64_t x, std::int64_t y) {
  // In an image 24 wide, pixel (2, 3) starts at byte (3 * 24 + 2) * 4 = 296.
  const auto* p = &image.pixels[static_cast<std::size_t>(y * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

inline bool operator==(const Colour& a, const Colour& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

}  // namespace lumivane::image::testing
