#include <algorithm>
#include <array>
#include <cmath>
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

// An opaque pixel's bin straight from its bytes, as binOf(overWhite(p))
// gives it: most pixels of a page are opaque, and this is the hot loop.
int binOfPixel(const std::uint8_t* p) {
  if (p[3] != 255) return binOf(yiq::overWhite(p));
  constexpr int kShift = 8 - kBinBits;
  return ((p[0] >> kShift) << (2 * kBinBits)) | ((p[1] >> kShift) << kBinBits) | (p[2] >> kShift);
}

// Calls fn(pixel, n) for each run of n equal pixels: a page's screenshot
// is mostly flat areas, whose pixels then cost one comparison each.
template <class Fn>
void forEachRun(const Rgba& image, std::size_t count, const Fn& fn) {
  std::size_t start = 0;
  for (std::size_t i = 1; i <= count; ++i) {
    if (i < count && yiq::load(&image.pixels[i * 4]) == yiq::load(&image.pixels[start * 4])) continue;
    fn(&image.pixels[start * 4], i - start);
    start = i;
  }
}

// The mean colour of the fullest bin: the mean of its pixels, so that the
// share does not depend on where in the bin the colour lies.
yiq::Colour dominantColour(const Rgba& image, std::size_t count) {
  std::vector<std::int64_t> bins(kBins);
  forEachRun(image, count,
             [&](const std::uint8_t* p, std::size_t n) { bins[binOfPixel(p)] += static_cast<std::int64_t>(n); });
  const int fullest = static_cast<int>(std::max_element(bins.begin(), bins.end()) - bins.begin());
  // Opaque pixels are summed as integers, exactly; the others as blended.
  std::int64_t r = 0, g = 0, b = 0;
  yiq::Colour blended{0, 0, 0};
  forEachRun(image, count, [&](const std::uint8_t* p, std::size_t n) {
    if (binOfPixel(p) != fullest) return;
    if (p[3] == 255) {
      const auto k = static_cast<std::int64_t>(n);
      r += p[0] * k, g += p[1] * k, b += p[2] * k;
      return;
    }
    const yiq::Colour c = yiq::overWhite(p);
    for (std::size_t i = 0; i < n; ++i) blended.r += c.r, blended.g += c.g, blended.b += c.b;
  });
  const double n = static_cast<double>(bins[fullest]);
  return {(static_cast<double>(r) + blended.r) / n, (static_cast<double>(g) + blended.g) / n,
          (static_cast<double>(b) + blended.b) / n};
}

const double kNearLimit = yiq::kMaxDistance * kDefaultThreshold * kDefaultThreshold;

bool nearColour(const std::uint8_t* pixel, const yiq::Colour& colour) {
  return yiq::distance(yiq::overWhite(pixel), colour) <= kNearLimit;
}

// A pixel near a colour has a luma within sqrt(limit / 0.5053) of that
// colour's (the distance is at least its luma term), about 26.4 levels: so
// every pixel near one colour lies in a band of whole luma levels this wide,
// with one level to spare for rounding.
const int kNearLumaBand = static_cast<int>(std::floor(2 * std::sqrt(kNearLimit / 0.5053))) + 3;

// Pixels counted by whole luma level.
class LumaLevels {
 public:
  void add(const Rgba& image, std::size_t from, std::size_t to) {
    std::size_t start = from;
    for (std::size_t i = from + 1; i <= to; ++i) {
      if (i < to && yiq::load(&image.pixels[i * 4]) == yiq::load(&image.pixels[start * 4])) continue;
      const double y = yiq::luma(yiq::overWhite(&image.pixels[start * 4]));
      levels_[std::clamp(static_cast<int>(y), 0, 255)] += i - start;
      start = i;
    }
  }
  // The most pixels any one band of kNearLumaBand levels holds: no colour
  // has more pixels near it than this.
  std::size_t fullestBand() const {
    std::size_t in = 0, most = 0;
    for (int i = 0; i < 256; ++i) {
      in += levels_[i];
      if (i >= kNearLumaBand) in -= levels_[i - kNearLumaBand];
      most = std::max(most, in);
    }
    return most;
  }

 private:
  std::array<std::size_t, 256> levels_{};
};

}  // namespace

double dominantColourShare(const Rgba& image) {
  const std::size_t count = image.pixels.size() / 4;
  if (count == 0) return 0;
  const yiq::Colour dominant = dominantColour(image, count);
  std::size_t near = 0;
  forEachRun(image, count, [&](const std::uint8_t* p, std::size_t n) { near += nearColour(p, dominant) ? n : 0; });
  return static_cast<double>(near) / static_cast<double>(count);
}

bool almostOneColour(const Rgba& image, double share) {
  const std::size_t count = image.pixels.size() / 4;
  if (count == 0) return false;
  const yiq::Colour dominant = dominantColour(image, count);
  // A screen that shows anything has enough far pixels long before its
  // end: counting stops once the share can no longer be reached.
  const auto farAllowed = static_cast<std::size_t>((1.0 - share) * static_cast<double>(count)) + 1;
  std::size_t far = 0;
  for (std::size_t i = 0; i < count && far <= farAllowed; ++i)
    far += nearColour(&image.pixels[i * 4], dominant) ? 0 : 1;
  return far <= farAllowed && static_cast<double>(count - far) / static_cast<double>(count) >= share;
}

Result<bool> almostOneColour(PNGRows& rows, double share) {
  const Rgba& image = rows.image();
  const auto width = static_cast<std::size_t>(image.width);
  const std::size_t count = width * static_cast<std::size_t>(image.height);
  const auto farAllowed = static_cast<std::size_t>((1.0 - share) * static_cast<double>(count)) + 1;
  // Rows come a few at a time. Once more of the pixels so far lie outside
  // the fullest band than may be far from the dominant colour, they are far
  // from it whatever colour that turns out to be, and the rest of the image
  // cannot change the answer.
  constexpr std::int64_t kRowsAtATime = 16;
  LumaLevels levels;
  std::size_t seen = 0;
  while (rows.rowsDecoded() < image.height) {
    LV_TRY(rows.decodeThrough(rows.rowsDecoded() + kRowsAtATime - 1));
    const std::size_t now = static_cast<std::size_t>(rows.rowsDecoded()) * width;
    levels.add(image, seen, now);
    seen = now;
    if (seen - levels.fullestBand() > farAllowed) return false;
  }
  return almostOneColour(image, share);
}

}  // namespace lumivane::image
