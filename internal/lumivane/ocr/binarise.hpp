#pragma once
// The picture the engine reads: a crop as grey levels, enlarged, and cut at
// Otsu's threshold into dark text on a light ground, with a margin.
#include <cstdint>
#include <optional>
#include <vector>

#include "lumivane/image/rgba.hpp"

namespace lumivane::ocr {

struct GreyImage {
  std::int64_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // one byte a pixel, rows without padding
};

// Luma (Rec. 601) of each pixel, premultiplied by its alpha (so transparent
// pixels are black).
GreyImage greyOf(const image::Rgba& image);

// `factor` times as wide and high, by bilinear interpolation between pixel
// centres.
GreyImage upscale(const GreyImage& image, int factor);

// The level that best splits the histogram into two classes (Otsu), or
// nothing when the image has only one level.
std::optional<std::uint8_t> otsuThreshold(const GreyImage& image);

// 0 for text, 255 for ground, with `margin` pixels of ground around: the
// class above `threshold` is the text when it is the smaller one (light
// text on a dark ground, as games draw amounts), else the class below.
GreyImage binarise(const GreyImage& image, std::uint8_t threshold, std::int64_t margin);

}  // namespace lumivane::ocr
