#include "lumivane/image/compare.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "lumivane/image/regions.hpp"
#include "lumivane/image/yiq.hpp"

namespace lumivane::image {

namespace {

// How the diff image shows an unchanged pixel: its luma blended this far
// towards white, so the marks stand out while the picture stays readable.
constexpr double kFadedShare = 0.1;

class View {
 public:
  explicit View(const Rgba& image) : data_(image.pixels.data()), width_(image.width), height_(image.height) {}
  const std::uint8_t* at(std::int64_t x, std::int64_t y) const { return data_ + (y * width_ + x) * 4; }
  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }

 private:
  const std::uint8_t* data_;
  std::int64_t width_, height_;
};

// A pixel on the image's edge has fewer neighbours; counting the missing ones
// as one equal neighbour keeps the edge from looking like a smoothed line.
int edgeStart(const View& v, std::int64_t x, std::int64_t y) {
  return x == 0 || y == 0 || x == v.width() - 1 || y == v.height() - 1 ? 1 : 0;
}

// True when more than two of the pixel's eight neighbours have exactly its
// colour: it lies inside a flat area, not on a smoothed edge.
bool hasManySiblings(const View& v, std::int64_t x, std::int64_t y) {
  const std::uint32_t centre = yiq::load(v.at(x, y));
  int same = edgeStart(v, x, y);
  for (std::int64_t ny = std::max<std::int64_t>(y - 1, 0); ny <= std::min(y + 1, v.height() - 1); ++ny) {
    for (std::int64_t nx = std::max<std::int64_t>(x - 1, 0); nx <= std::min(x + 1, v.width() - 1); ++nx) {
      if ((nx != x || ny != y) && yiq::load(v.at(nx, ny)) == centre && ++same > 2) return true;
    }
  }
  return false;
}

// Anti-aliasing as Vysniauskas (2009) recognises it: a smoothed pixel lies
// between a darker and a brighter neighbour, has at most two neighbours of
// its own colour, and its darkest or brightest neighbour sits in a flat area
// of that colour in both images (the two sides of the edge).
bool antialiased(const View& image, std::int64_t x, std::int64_t y, const View& other) {
  const std::uint32_t centre = yiq::load(image.at(x, y));
  // Worked out at the first neighbour of another colour: inside a flat area
  // the answer comes from the equal neighbours alone.
  std::optional<double> centreLuma;
  int same = edgeStart(image, x, y);
  double darkest = 0, brightest = 0;
  std::int64_t darkX = 0, darkY = 0, brightX = 0, brightY = 0;
  for (std::int64_t ny = std::max<std::int64_t>(y - 1, 0); ny <= std::min(y + 1, image.height() - 1); ++ny) {
    for (std::int64_t nx = std::max<std::int64_t>(x - 1, 0); nx <= std::min(x + 1, image.width() - 1); ++nx) {
      if (nx == x && ny == y) continue;
      const std::uint8_t* neighbour = image.at(nx, ny);
      double delta = 0;
      if (yiq::load(neighbour) != centre) {
        if (!centreLuma) centreLuma = yiq::luma(yiq::overWhite(image.at(x, y)));
        delta = *centreLuma - yiq::luma(yiq::overWhite(neighbour));
      }
      if (delta == 0) {
        if (++same > 2) return false;
      } else if (delta < darkest) {
        darkest = delta, darkX = nx, darkY = ny;
      } else if (delta > brightest) {
        brightest = delta, brightX = nx, brightY = ny;
      }
    }
  }
  if (darkest == 0 || brightest == 0) return false;
  return (hasManySiblings(image, darkX, darkY) && hasManySiblings(other, darkX, darkY)) ||
         (hasManySiblings(image, brightX, brightY) && hasManySiblings(other, brightX, brightY));
}

void paint(std::uint8_t* out, const std::uint8_t (&colour)[4]) { std::memcpy(out, colour, 4); }

void paintFaded(std::uint8_t* out, const std::uint8_t* source) {
  const double luma = yiq::luma(yiq::overWhite(source));
  const auto grey = static_cast<std::uint8_t>(255 + (luma - 255) * kFadedShare);
  out[0] = out[1] = out[2] = grey;
  out[3] = 255;
}

void fadedCopy(const Rgba& source, Rgba& out) {
  out.width = source.width;
  out.height = source.height;
  out.pixels.resize(source.pixels.size());
  for (std::size_t i = 0; i < source.pixels.size(); i += 4) paintFaded(&out.pixels[i], &source.pixels[i]);
}

bool validBuffer(const Rgba& image) {
  return image.width >= 0 && image.height >= 0 &&
         image.pixels.size() == static_cast<std::size_t>(image.width * image.height * 4);
}

// What compareImages asks before each row: whether the rows through the
// given one are there in both images (decoded progressively).
using RowsThrough = std::function<bool(std::int64_t row)>;

// With `stopAtFailure`, the counts stop at the pixel that fails the
// comparison: enough to answer whether it passes. Without `rowsThrough`
// both images are whole; with it, nullopt when one ends before the answer.
std::optional<Comparison> compareImages(const Rgba& expected, const Rgba& actual, const CompareOptions& options,
                                        Rgba* diff, bool stopAtFailure, const RowsThrough& rowsThrough = nullptr) {
  Comparison c;
  c.sameSize = validBuffer(expected) && validBuffer(actual) && expected.width == actual.width &&
               expected.height == actual.height;
  if (!c.sameSize) {
    if (diff) *diff = Rgba{};
    return c;
  }
  if (diff) fadedCopy(expected, *diff);
  if (!rowsThrough && expected.pixels == actual.pixels) {
    c.identical = c.passed = true;
    return c;
  }

  const View e(expected), a(actual);
  const double limit = yiq::kMaxDistance * options.threshold * options.threshold;
  const std::size_t rowBytes = static_cast<std::size_t>(e.width()) * 4;
  // Counted in locals: the marks are bytes, and a write through a byte
  // pointer could alias any member, which would keep them out of registers.
  std::uint8_t* const marks = diff ? diff->pixels.data() : nullptr;
  std::int64_t differing = 0, smoothed = 0;
  const std::int64_t total = e.width() * e.height();
  const auto fails = [&](std::int64_t n) {
    return total > 0 && static_cast<double>(n) / static_cast<double>(total) > options.maxDifferingShare;
  };
  std::int64_t left = e.width(), top = e.height(), right = -1, bottom = -1;
  // Where each differing pixel is, in scan order, for the regions they form.
  std::vector<std::int64_t> points;
  bool decided = false;
  for (std::int64_t y = 0; y < e.height() && !decided; ++y) {
    // A pixel's anti-aliasing looks two rows below it.
    if (rowsThrough && !rowsThrough(y + 2)) return std::nullopt;
    // Most rows of two screenshots of the same page are equal; comparing
    // them whole is several times faster than pixel by pixel.
    if (std::memcmp(e.at(0, y), a.at(0, y), rowBytes) == 0) continue;
    for (std::int64_t x = 0; x < e.width() && !decided; ++x) {
      const std::uint8_t* pe = e.at(x, y);
      const std::uint8_t* pa = a.at(x, y);
      if (yiq::load(pe) == yiq::load(pa)) continue;
      if (std::ranges::any_of(options.masks, [&](const Rect& m) { return m.contains(x, y); })) continue;
      if (yiq::distance(pe, pa) <= limit) continue;
      std::uint8_t* mark = marks ? marks + (y * e.width() + x) * 4 : nullptr;
      if (options.ignoreAntialiasing && (antialiased(e, x, y, a) || antialiased(a, x, y, e))) {
        ++smoothed;
        if (mark) paint(mark, kAntialiasedMark);
        continue;
      }
      ++differing;
      if (options.judgeRegions) points.push_back(y * e.width() + x);
      if (mark) paint(mark, kDifferingMark);
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
      decided = stopAtFailure && fails(differing);
    }
  }
  c.differing = differing;
  c.antialiased = smoothed;
  if (differing > 0) c.box = Rect{left, top, right - left + 1, bottom - top + 1};
  c.passed = !fails(differing);
  if (options.judgeRegions && !decided) {
    // However few pixels differ in all, a changed character is a finding:
    // the share of the frame alone would pass a wrong amount.
    const RegionSummary regions = summarise(connectedRegions(points, e.width()));
    c.glyph = regions.glyph;
    c.largestOther = regions.largestOther;
    if (c.glyph) c.passed = false;
  }
  return c;
}

}  // namespace

Comparison compare(const Rgba& expected, const Rgba& actual, const CompareOptions& options, Rgba* diff) {
  return *compareImages(expected, actual, options, diff, false);
}

bool perceptiblyDifferent(const Rgba& a, const Rgba& b) {
  return !compareImages(a, b, CompareOptions{}, nullptr, true)->passed;
}

Result<bool> perceptiblyDifferent(PNGRows& a, PNGRows& b) {
  if (b.image().width != a.image().width || b.image().height != a.image().height) {
    // Of another size they differ, once both are known to be images at all.
    LV_TRY(a.decodeThrough(a.image().height - 1));
    LV_TRY(b.decodeThrough(b.image().height - 1));
    return true;
  }
  platform::Result<void> read;
  const auto c = compareImages(a.image(), b.image(), CompareOptions{}, nullptr, true, [&](std::int64_t row) {
    read = a.decodeThrough(row);
    if (read) read = b.decodeThrough(row);
    return read.has_value();
  });
  if (!c) return platform::fail(std::move(read).error());
  return !c->passed;
}

}  // namespace lumivane::image
