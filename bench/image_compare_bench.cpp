// Cost of comparing two 1280 x 720 screenshots, single-threaded: identical
// (the exact path), a few pixels apart, and a large change (the perceptual
// path, with and without the diff image), next to the cost of decoding and
// encoding one of them as PNG.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lumivane/image/compare.hpp"
#include "lumivane/image/png.hpp"

namespace {

using namespace lumivane::image;

constexpr std::int64_t kWidth = 1280, kHeight = 720;
constexpr std::int64_t kColumns = 5, kRows = 3, kCell = 160, kGap = 24;

void put(Rgba& image, std::int64_t x, std::int64_t y, double r, double g, double b) {
  auto* p = &image.pixels[static_cast<std::size_t>(y * image.width + x) * 4];
  p[0] = static_cast<std::uint8_t>(r), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(b);
  p[3] = 255;
}

// A game screen as a browser draws one: a radial gradient, and a grid of
// rounded cells whose edges are smoothed over the background. `hue` shifts
// the cells' colours, `dy` moves the grid down by whole pixels.
Rgba screen(int hue, std::int64_t dy) {
  Rgba image{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight * 4)};
  for (std::int64_t y = 0; y < kHeight; ++y) {
    for (std::int64_t x = 0; x < kWidth; ++x) {
      const double d = std::min(1.0, std::hypot(x - kWidth / 2.0, y) / (kWidth * 0.65));
      put(image, x, y, 42 + (14 - 42) * d, 49 + (16 - 49) * d, 112 + (38 - 112) * d);
    }
  }
  const std::int64_t left = (kWidth - kColumns * kCell - (kColumns - 1) * kGap) / 2;
  const std::int64_t top = (kHeight - kRows * kCell - (kRows - 1) * kGap) / 2 + dy;
  for (std::int64_t row = 0; row < kRows; ++row) {
    for (std::int64_t col = 0; col < kColumns; ++col) {
      const int k = static_cast<int>(row * kColumns + col) + hue;
      const double r = 120 + (k * 53) % 136, g = 80 + (k * 97) % 176, b = 90 + (k * 31) % 166;
      const double cx = left + col * (kCell + kGap) + kCell / 2.0, cy = top + row * (kCell + kGap) + kCell / 2.0;
      for (std::int64_t y = static_cast<std::int64_t>(cy - kCell / 2); y < cy + kCell / 2; ++y) {
        for (std::int64_t x = static_cast<std::int64_t>(cx - kCell / 2); x < cx + kCell / 2; ++x) {
          // Distance outside a rounded square: below 0 inside, 0 to 1 the smoothed rim.
          const double qx = std::max(std::abs(x + 0.5 - cx) - kCell / 2.0 + 16, 0.0);
          const double qy = std::max(std::abs(y + 0.5 - cy) - kCell / 2.0 + 16, 0.0);
          const double cover = std::clamp(16.5 - std::hypot(qx, qy), 0.0, 1.0);
          if (cover == 0) continue;
          auto* p = &image.pixels[static_cast<std::size_t>(y * kWidth + x) * 4];
          put(image, x, y, p[0] + (r - p[0]) * cover, p[1] + (g - p[1]) * cover, p[2] + (b - p[2]) * cover);
        }
      }
    }
  }
  return image;
}

// Twenty pixels changed plainly, spread over the screen.
Rgba fewPixelsApart() {
  Rgba image = screen(0, 0);
  for (int i = 0; i < 20; ++i) put(image, 37 + i * 61, 11 + i * 35, 255, 255, 255);
  return image;
}

const Rgba& base() {
  static const Rgba image = screen(0, 0);
  return image;
}

void compareWith(benchmark::State& state, const Rgba& actual, bool withDiff) {
  Rgba diff;
  Comparison c;
  for (auto _ : state) {
    c = compare(base(), actual, CompareOptions{}, withDiff ? &diff : nullptr);
    benchmark::DoNotOptimize(c);
  }
  state.counters["differing"] = static_cast<double>(c.differing);
  state.counters["antialiased"] = static_cast<double>(c.antialiased);
  state.counters["passed"] = c.passed;
}

void BM_CompareIdentical(benchmark::State& state) { compareWith(state, screen(0, 0), false); }
void BM_CompareFewPixels(benchmark::State& state) { compareWith(state, fewPixelsApart(), false); }
void BM_CompareFewPixelsWithDiff(benchmark::State& state) { compareWith(state, fewPixelsApart(), true); }
// Every cell a different colour and the grid one pixel lower.
void BM_CompareLargeChange(benchmark::State& state) { compareWith(state, screen(3, 1), false); }
void BM_CompareLargeChangeWithDiff(benchmark::State& state) { compareWith(state, screen(3, 1), true); }

void BM_DominantColourShare(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(dominantColourShare(base()));
}

void BM_EncodePNG(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = encodePNG(base());
    if (!png) std::abort();
    bytes = png->size();
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

void BM_DecodePNG(benchmark::State& state) {
  const std::string png = *encodePNG(base());
  for (auto _ : state) {
    auto image = decodePNG(png);
    if (!image) std::abort();
    benchmark::DoNotOptimize(image->pixels.data());
  }
}

BENCHMARK(BM_CompareIdentical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareFewPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareFewPixelsWithDiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareLargeChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareLargeChangeWithDiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DominantColourShare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePNG)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
