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

}  // namespace

double dominantColourShare(const Rgba& image) {
  const std::size_t count = image.pixels.size() / 4;
  if (count == 0) return 0;
  std::vector<std::int64_t> bins(kBins);
  for (std::size_t i = 0; i < count; ++i) ++bins[binOf(yiq::overWhite(&image.pixels[i * 4]))];
  const int fullest = static_cast<int>(std::max_element(bins.begin(), bins.end()) - bins.begin());

  // The colour of the fullest bin is the mean of its pixels, so the share
  // does not depend on where in the bin the colour lies.
  yiq::Colour sum{0, 0, 0};
  for (std::size_t i = 0; i < count; ++i) {
    const yiq::Colour c = yiq::overWhite(&image.pixels[i * 4]);
    if (binOf(c) == fullest) sum.r += c.r, sum.g += c.g, sum.b += c.b;
  }
  const double n = static_cast<double>(bins[fullest]);
  const yiq::Colour dominant{sum.r / n, sum.g / n, sum.b / n};

  const double limit = yiq::kMaxDistance * kDefaultThreshold * kDefaultThreshold;
  std::int64_t near = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (yiq::distance(yiq::overWhite(&image.pixels[i * 4]), dominant) <= limit) ++near;
  }
  return static_cast<double>(near) / static_cast<double>(count);
}

}  // namespace lumivane::image
