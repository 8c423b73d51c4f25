/*
 * Turns a crop into the two-tone page that LineReader::readLine hands to the engine, through
 * greyOf, upscale, otsuThreshold and binarise in that order. Each step returns a new value and
 * shares no state. The threshold is taken from the enlarged image, because interpolation adds grey
 * levels the crop did not have.
 */
#include "lumivane/ocr/binarise.hpp"

#include <algorithm>
#include <cmath>

#include "lumivane/image/grey_levels.hpp"

namespace lumivane::ocr {

GreyImage greyOf(const image::Rgba& image) {
  GreyImage out{image.width, image.height, {}};
  out.pixels.resize(static_cast<std::size_t>(image.width * image.height));
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    const std::uint8_t* p = &image.pixels[i * 4];
    // Multiplying before the truncating division keeps precision: luma 200 at alpha 128 gives
    // 25600 / 255 = 100.
    out.pixels[i] = static_cast<std::uint8_t>(image::luma(p) * p[3] / 255u);
  }
  return out;
}

GreyImage upscale(const GreyImage& image, int factor) {
  GreyImage out{image.width * factor, image.height * factor, {}};
  out.pixels.resize(static_cast<std::size_t>(out.width * out.height));
  auto at = [&](std::int64_t x, std::int64_t y) {
    // Sample positions reach one pixel past each edge; clamping repeats the border pixel there.
    x = std::clamp<std::int64_t>(x, 0, image.width - 1);
    y = std::clamp<std::int64_t>(y, 0, image.height - 1);
    return static_cast<double>(image.pixels[static_cast<std::size_t>(y * image.width + x)]);
  };
  for (std::int64_t y = 0; y < out.height; ++y) {
    // Maps pixel centres: at factor 2, row 0 falls at -0.25, so y0 is -1 and fy 0.75; row 1 falls
    // at 0.25.
    const double sy = (static_cast<double>(y) + 0.5) / factor - 0.5;
    const auto y0 = static_cast<std::int64_t>(std::floor(sy));
    const double fy = sy - static_cast<double>(y0);
    for (std::int64_t x = 0; x < out.width; ++x) {
      const double sx = (static_cast<double>(x) + 0.5) / factor - 0.5;
      const auto x0 = static_cast<std::int64_t>(std::floor(sx));
      const double fx = sx - static_cast<double>(x0);
      const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
      const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
      out.pixels[static_cast<std::size_t>(y * out.width + x)] =
          static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
    }
  }
  return out;
}

std::optional<std::uint8_t> otsuThreshold(const GreyImage& image) {
  image::LevelCounts counts{};
  for (std::uint8_t v : image.pixels) ++counts[v];
  const auto level = image::otsuLevel(counts);
  if (!level) return std::nullopt;
  return static_cast<std::uint8_t>(*level);
}

GreyImage binarise(const GreyImage& image, std::uint8_t threshold, std::int64_t margin) {
  std::size_t light = 0;
  for (std::uint8_t v : image.pixels) light += v > threshold ? 1 : 0;
  // On an exact tie the dark class is the text: 50 light of 100 gives 100 < 100, false.
  const bool lightText = light * 2 < image.pixels.size();
  GreyImage out{image.width + 2 * margin, image.height + 2 * margin, {}};
  out.pixels.assign(static_cast<std::size_t>(out.width * out.height), 255);
  for (std::int64_t y = 0; y < image.height; ++y) {
    for (std::int64_t x = 0; x < image.width; ++x) {
      // Must match the counting test above: a pixel equal to the threshold is dark in both.
      const bool isLight = image.pixels[static_cast<std::size_t>(y * image.width + x)] > threshold;
      if (isLight == lightText) out.pixels[static_cast<std::size_t>((y + margin) * out.width + x + margin)] = 0;
    }
  }
  return out;
}

}  // namespace lumivane::ocr
