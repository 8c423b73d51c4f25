#include <algorithm>
#include <cstdint>
#include <vector>

#include "lumivane/image/compare.hpp"
#include "lumivane/image/yiq.hpp"

namespace lumivane::image {

namespace {

// Colours are first sorted into bins of five bits a channel: fine enough
// that one bin holds one visible colour, coarse enough that a colour drawn
// with a level or two of noise still lands in one bin.
constexpr int kBinBits = 5;
constexpr int kBins = 1 << (3 * kBinBits);

int binOf(const yiq::Colour& c) {
  const auto channel = [](double v) { return static_cast<int>(v) >> (8 - kBinBits); };
  return (channel(c.r) << (2 * kBinBits)) | (channel(c.g) << kBinBits) | channel(c.b);
}

// The mean colour of the fullest bin: the mean of its pixels, so that the
// share does not depend on where in the bin the colour lies. One pass
// gathers every bin's count and sums, each in the pixels' order.
yiq::Colour dominantColour(const Rgba& image, std::size_t count) {
  std::vector<std::int64_t> bins(kBins);
  std::vector<yiq::Colour> sums(kBins, yiq::Colour{0, 0, 0});
  for (std::size_t i = 0; i < count; ++i) {
    const yiq::Colour c = yiq::overWhite(&image.pixels[i * 4]);
    const int bin = binOf(c);
    ++bins[bin];
    yiq::Colour& sum = sums[bin];
    sum.r += c.r, sum.g += c.g, sum.b += c.b;
  }
  const auto fullest = static_cast<std::size_t>(std::max_element(bins.begin(), bins.end()) - bins.begin());
  const double n = static_cast<double>(bins[fullest]);
  return {sums[fullest].r / n, sums[fullest].g / n, sums[fullest].b / n};
}

bool nearColour(const std::uint8_t* pixel, const yiq::Colour& colour) {
  static const double kLimit = yiq::kMaxDistance * kDefaultThreshold * kDefaultThreshold;
  return yiq::distance(yiq::overWhite(pixel), colour) <= kLimit;
}

}  // namespace

double dominantColourShare(const Rgba& image) {
  const std::size_t count = image.pixels.size() / 4;
  if (count == 0) return 0;
  const yiq::Colour dominant = dominantColour(image, count);
  std::int64_t near = 0;
  for (std::size_t i = 0; i < count; ++i) near += nearColour(&image.pixels[i * 4], dominant) ? 1 : 0;
  return static_cast<double>(near) / static_cast<double>(count);
}

bool almostOneColour(const Rgba& image, double share) {
  const std::size_t count = image.pixels.size() / 4;
  if (count == 0) return false;
  const yiq::Colour dominant = dominantColour(image, count);
  // A screen that shows anything has its far pixels early: stop once too
  // many are far for the share to be reached (the one beyond rounding).
  const double farAllowed = (1.0 - share) * static_cast<double>(count) + 1;
  std::size_t far = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!nearColour(&image.pixels[i * 4], dominant) && static_cast<double>(++far) > farAllowed) return false;
  }
  return static_cast<double>(count - far) / static_cast<double>(count) >= share;
}

}  // namespace lumivane::image
