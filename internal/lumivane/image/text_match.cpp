#include "lumivane/image/text_match.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "lumivane/image/grey_levels.hpp"

namespace lumivane::image {

namespace {

// A binary picture, one byte a pixel.
struct Mask {
  std::int64_t width = 0, height = 0;
  std::vector<std::uint8_t> on;
  std::int64_t count = 0;
  Rect ink;  // the bounding box of what is on; empty when nothing is
};

// The alignment searched around the ink boxes' centres: scales of the
// candidate against the box's ink height, and offsets in half pixels.
constexpr std::array kScales = {0.94, 0.97, 1.0, 1.03, 1.06};
constexpr int kShift = 2;  // whole pixels either way
// A candidate's ink is what a canvas covered at least half.
constexpr std::uint8_t kInkAlpha = 128;

void finish(Mask& m) {
  std::int64_t x0 = m.width, y0 = m.height, x1 = -1, y1 = -1;
  m.count = 0;
  for (std::int64_t y = 0; y < m.height; ++y) {
    for (std::int64_t x = 0; x < m.width; ++x) {
      if (m.on[static_cast<std::size_t>(y * m.width + x)] == 0) continue;
      ++m.count;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  m.ink = m.count == 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The box's readings: what is brighter than Otsu's level and the rest, and,
// for outlined text (fill, stroke and ground: three levels), the brightest
// and the darkest class of each side split again.
std::vector<Mask> boxMasks(const Rgba& box) {
  LevelCounts hist{};
  const std::int64_t n = box.width * box.height;
  std::vector<std::uint8_t> lum(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) ++hist[lum[static_cast<std::size_t>(i)] = luma(&box.pixels[i * 4])];
  // Where no level splits a range, its lowest level stands for it.
  const int level = otsuLevel(hist).value_or(0);
  const int above = std::min(level + 1, 255);
  const int upper = otsuLevel(hist, above, 255).value_or(above);
  const int lower = otsuLevel(hist, 0, level).value_or(0);
  const std::pair<int, bool> splits[] = {{level, true}, {level, false}, {upper, true}, {lower, false}};
  std::vector<Mask> out;
  for (const auto& [at, above] : splits) {
    Mask m{.width = box.width, .height = box.height, .on = std::vector<std::uint8_t>(lum.size())};
    for (std::size_t i = 0; i < lum.size(); ++i) m.on[i] = ((lum[i] > at) == above) ? 1 : 0;
    finish(m);
    out.push_back(std::move(m));
  }
  return out;
}

Mask inkOf(const Rgba& rendered) {
  Mask m{.width = rendered.width,
         .height = rendered.height,
         .on = std::vector<std::uint8_t>(static_cast<std::size_t>(rendered.width * rendered.height))};
  for (std::size_t i = 0; i < m.on.size(); ++i) m.on[i] = rendered.pixels[i * 4 + 3] >= kInkAlpha ? 1 : 0;
  finish(m);
  return m;
}

// Coverage of the candidate at a point of its own picture, bilinear.
double alphaAt(const Rgba& r, double u, double v) {
  const auto x0 = static_cast<std::int64_t>(std::floor(u)), y0 = static_cast<std::int64_t>(std::floor(v));
  const double fx = u - static_cast<double>(x0), fy = v - static_cast<double>(y0);
  auto a = [&](std::int64_t x, std::int64_t y) -> double {
    if (x < 0 || y < 0 || x >= r.width || y >= r.height) return 0;
    return r.pixels[static_cast<std::size_t>((y * r.width + x) * 4 + 3)];
  };
  return (a(x0, y0) * (1 - fx) + a(x0 + 1, y0) * fx) * (1 - fy) +
         (a(x0, y0 + 1) * (1 - fx) + a(x0 + 1, y0 + 1) * fx) * fy;
}

// The candidate's ink drawn `scale` times its size with its ink box's
// centre at (cx, cy) of the box's grid: a mask over that grid, plus what
// fell outside it (counted, since it is ink the box does not show).
struct Placed {
  Mask mask;
  std::int64_t outside = 0;
};

Placed place(const Rgba& r, const Rect& ink, double scale, double cx, double cy, std::int64_t width,
             std::int64_t height) {
  Placed p{.mask = {.width = width,
                    .height = height,
                    .on = std::vector<std::uint8_t>(static_cast<std::size_t>(width * height))}};
  std::int64_t x0 = width, y0 = height, x1 = -1, y1 = -1;
  const double icx = static_cast<double>(ink.x) + static_cast<double>(ink.width) / 2;
  const double icy = static_cast<double>(ink.y) + static_cast<double>(ink.height) / 2;
  const double halfW = static_cast<double>(ink.width) * scale / 2 + 1,
               halfH = static_cast<double>(ink.height) * scale / 2 + 1;
  const auto xa = static_cast<std::int64_t>(std::floor(cx - halfW)),
             xb = static_cast<std::int64_t>(std::ceil(cx + halfW));
  const auto ya = static_cast<std::int64_t>(std::floor(cy - halfH)),
             yb = static_cast<std::int64_t>(std::ceil(cy + halfH));
  for (std::int64_t y = ya; y <= yb; ++y) {
    for (std::int64_t x = xa; x <= xb; ++x) {
      // Pixel centres map to the candidate's own pixel grid.
      const double u = (static_cast<double>(x) + 0.5 - cx) / scale + icx - 0.5;
      const double v = (static_cast<double>(y) + 0.5 - cy) / scale + icy - 0.5;
      if (alphaAt(r, u, v) < kInkAlpha) continue;
      if (x < 0 || y < 0 || x >= width || y >= height) {
        ++p.outside;
      } else {
        p.mask.on[static_cast<std::size_t>(y * width + x)] = 1;
        ++p.mask.count;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
  }
  p.mask.ink = p.mask.count == 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  return p;
}

// Pixels on in both `placed` and `box` moved by (dx, dy): only the placed
// ink's rows and columns can hold any, so only they are visited (this runs
// for every candidate, scale, phase and shift of every box).
std::int64_t overlap(const Mask& placed, const Mask& box, int dx, int dy) {
  const Rect& ink = placed.ink;
  const std::int64_t ya = std::max<std::int64_t>(ink.y, -dy), yb = std::min(ink.y + ink.height, box.height - dy);
  const std::int64_t xa = std::max<std::int64_t>(ink.x, -dx), xb = std::min(ink.x + ink.width, box.width - dx);
  std::int64_t both = 0;
  for (std::int64_t y = ya; y < yb; ++y) {
    const std::uint8_t* row = &placed.on[static_cast<std::size_t>(y * placed.width)];
    const std::uint8_t* shown = &box.on[static_cast<std::size_t>((y + dy) * box.width)];
    for (std::int64_t x = xa; x < xb; ++x) both += row[x] & shown[x + dx];
  }
  return both;
}

double bestDice(const Mask& box, const Rgba& rendered, const Mask& ink) {
  if (box.count == 0 || ink.count == 0) return 0;
  const double bcx = static_cast<double>(box.ink.x) + static_cast<double>(box.ink.width) / 2;
  const double bcy = static_cast<double>(box.ink.y) + static_cast<double>(box.ink.height) / 2;
  const double fit = static_cast<double>(box.ink.height) / static_cast<double>(ink.ink.height);
  double best = 0;
  for (double s : kScales) {
    for (double fx : {0.0, 0.5}) {
      for (double fy : {0.0, 0.5}) {
        // Placed once per scale and phase; whole-pixel shifts move the box instead.
        const Placed p = place(rendered, ink.ink, fit * s, bcx + fx, bcy + fy, box.width, box.height);
        const double total = static_cast<double>(p.mask.count + p.outside + box.count);
        for (int dy = -kShift; dy <= kShift; ++dy) {
          for (int dx = -kShift; dx <= kShift; ++dx) {
            best = std::max(best, 2.0 * static_cast<double>(overlap(p.mask, box, dx, dy)) / total);
          }
        }
      }
    }
  }
  return best;
}

}  // namespace

Rgba cropped(const Rgba& image, const Rect& box) {
  const std::int64_t x0 = std::clamp<std::int64_t>(box.x, 0, image.width);
  const std::int64_t y0 = std::clamp<std::int64_t>(box.y, 0, image.height);
  const std::int64_t x1 = std::clamp<std::int64_t>(box.x + box.width, x0, image.width);
  const std::int64_t y1 = std::clamp<std::int64_t>(box.y + box.height, y0, image.height);
  Rgba out{.width = x1 - x0, .height = y1 - y0};
  out.pixels.reserve(static_cast<std::size_t>(out.width * out.height * 4));
  for (std::int64_t y = y0; y < y1; ++y) {
    const auto* row = &image.pixels[static_cast<std::size_t>((y * image.width + x0) * 4)];
    out.pixels.insert(out.pixels.end(), row, row + out.width * 4);
  }
  return out;
}

std::vector<double> textScores(const Rgba& box, std::span<const Rgba> rendered) {
  std::vector<double> out(rendered.size(), 0.0);
  if (box.width == 0 || box.height == 0) return out;
  const auto masks = boxMasks(box);
  for (std::size_t i = 0; i < rendered.size(); ++i) {
    const Mask ink = inkOf(rendered[i]);
    for (const auto& m : masks) out[i] = std::max(out[i], bestDice(m, rendered[i], ink));
  }
  return out;
}

TextPick pickText(std::span<const double> scores) {
  TextPick p;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (scores[i] > p.bestScore) p.best = i, p.bestScore = scores[i];
  }
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (i != p.best) p.runnerUp = std::max(p.runnerUp, scores[i]);
  }
  if (p.bestScore >= kTextMatchThreshold && p.bestScore - p.runnerUp >= kTextMargin) p.shown = p.best;
  return p;
}

}  // namespace lumivane::image
