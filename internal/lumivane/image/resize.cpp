/*
 * Shrinks an RGBA image by averaging: each output pixel takes the rounded mean, channel by
 * channel, of its own block of source pixels.
 */
#include "lumivane/image/resize.hpp"

#include <algorithm>
#include <vector>

namespace lumivane::image {

Rgba shrinkToWidth(const Rgba& image, std::int64_t maxWidth) {
  if (maxWidth <= 0 || image.width <= maxWidth) return image;
  const std::int64_t w = maxWidth;
  // The division rounds down, so a very flat image needs the floor of one row: 1000 x 3 at
  // maxWidth 100 gives 0, raised to 1.
  const std::int64_t h = std::max<std::int64_t>(1, image.height * maxWidth / image.width);
  Rgba out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4))};
  for (std::int64_t y = 0; y < h; ++y) {
    const std::int64_t y0 = y * image.height / h, y1 = std::max(y0 + 1, (y + 1) * image.height / h);
    for (std::int64_t x = 0; x < w; ++x) {
      // Neighbouring blocks share a boundary, so no column is skipped or counted twice: 10 columns
      // into 4 gives 0-1, 2-4, 5-6 and 7-9.
      const std::int64_t x0 = x * image.width / w, x1 = std::max(x0 + 1, (x + 1) * image.width / w);
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::int64_t sy = y0; sy < y1; ++sy) {
        const std::uint8_t* p = &image.pixels[static_cast<std::size_t>((sy * image.width + x0) * 4)];
        for (std::int64_t sx = x0; sx < x1; ++sx, p += 4) {
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
      }
      const std::uint64_t n = static_cast<std::uint64_t>((y1 - y0) * (x1 - x0));
      std::uint8_t* q = &out.pixels[static_cast<std::size_t>((y * w + x) * 4)];
      // Adding n / 2 rounds to nearest: a sum of 7 over 4 pixels gives 2, not 1.
      for (int c = 0; c < 4; ++c) q[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

}  // namespace lumivane::image
