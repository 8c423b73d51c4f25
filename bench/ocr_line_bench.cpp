// Milliseconds per line read: each committed line crop read by one reader,
// and the cost of loading a reader.
#include <benchmark/benchmark.h>

#include <string>

#include "lumivane/image/png.hpp"
#include "lumivane/ocr/line_reader.hpp"
#include "platform/files.hpp"

namespace {

using namespace lumivane;

// A failed read is replaced by empty text and a failed decode by a default Rgba, so the caller
// sees no error.
image::Rgba crop(const std::string& name) {
  auto png =
      platform::readFileCapped(LUMIVANE_SOURCE_DIR "/tests/fixtures/ocr-lines/" + name + ".png", image::kMaxPNGBytes);
  auto image = image::decodePNG(png.value_or(""));
  return image.value_or(image::Rgba{});
}

// Opening the reader and decoding the crop happen before the loop, so only the reading itself is
// timed.
void readLine(benchmark::State& state, const std::string& name) {
  auto reader = ocr::LineReader::open();
  if (!reader) {
    state.SkipWithError(reader.error().text().c_str());
    return;
  }
  const image::Rgba line = crop(name);
  for (auto _ : state) benchmark::DoNotOptimize(reader->readLine(line));
}

void openReader(benchmark::State& state) {
  // Each pass also destroys the reader it opened, so the figure includes teardown.
  for (auto _ : state) benchmark::DoNotOptimize(ocr::LineReader::open());
}

}  // namespace

// The second argument only names the case, as in readLine/desktop_de_win; the string is the
// fixture's file name without .png.
BENCHMARK_CAPTURE(readLine, desktop_de_win, std::string("desktop-de-win"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLine, desktop_en_total, std::string("desktop-en-total"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLine, phone_en_win, std::string("phone-en-win"))->Unit(benchmark::kMillisecond);
BENCHMARK(openReader)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
