// Reading and capturing a full-size book (4096 events, just under 4 MiB)
// against a plain SHA-256 of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/hash.hpp"
#include "releaseqa/book_reading.hpp"
#include "releaseqa/capture.hpp"

namespace {

constexpr std::size_t kEvents = 4096;

// Events of about 1 KiB with nested game fields, escapes and blanks, padded
// so that the whole book just fits the 4 MiB limit.
const std::string& bigBook() {
  // Built once, on the first call. The benchmarks make that call before their timed loops, so
  // building the text is not measured.
  static const std::string text = [] {
    // The 64 bytes held back cover the book's opening line and its closing brackets, 48 bytes
    // together.
    const std::size_t budget = releaseqa::MaxBookBytes - 64;
    std::string out = "{\"id\":4242,\"payoutMultiplier\":1250,\"events\":[\n";
    for (std::size_t i = 0; i < kEvents; ++i) {
      const bool last = i + 1 == kEvents;
      std::string e = "  {\"index\": " + std::to_string(i) + ", \"type\": \"" + (last ? "finalWin" : "reveal") + "\"";
      if (last) e += ", \"amount\": 1250";
      e += ", \"board\": [[1,2,3,4,5],[6,7,8,9,0],[1,3,5,7,9]], \"wins\": [{\"line\": 3, \"amount\": 20, "
           "\"symbols\": [\"A\", \"K\", \"Q\"]}], \"note\": \"caf\\u00e9 \\\"quoted\\\" ";
      const std::size_t target = budget / kEvents;
      // The 6 leaves room for the closing quote and brace, the comma and the newline, with two
      // bytes to spare. With a 4 MiB limit the target is 4194240 / 4096 = 1023, so an event of 300
      // bytes so far gets 717 letters. The test keeps the unsigned subtraction from wrapping.
      const std::size_t fill = target > e.size() + 6 ? target - e.size() - 6 : 0;
      for (std::size_t k = 0; k < fill; ++k) e += static_cast<char>('a' + k % 26);
      e += "\"}";
      out += e;
      out += last ? "\n" : ",\n";
    }
    out += "]}";
    return out;
  }();
  return text;
}

releaseqa::Inputs inputs() {
  const std::string d(64, 'a');
  return releaseqa::Inputs{"bench", "game", "r1", d, d, d, d, d, d, d};
}
releaseqa::Selection selection() { return releaseqa::Selection{"base", "", "4242", "100"}; }
releaseqa::Profile profile() { return releaseqa::Profile{"desktop", 1280, 720, "EUR", "en", false, std::nullopt}; }

// Call it after the timed loop, when the iteration count is final. All benchmarks are credited
// with the same book size, even Capture, which takes the parsed book, so their throughputs compare
// directly with SHA-256.
void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bigBook().size()));
}

void BM_Sha256(benchmark::State& state) {
  const std::string& text = bigBook();
  // DoNotOptimize keeps the compiler from dropping a digest nobody reads.
  for (auto _ : state) benchmark::DoNotOptimize(platform::sha256(text));
  setBytes(state);
}

void BM_ParseBook(benchmark::State& state) {
  const std::string& text = bigBook();
  for (auto _ : state) {
    auto book = releaseqa::ParseBook(text);
    // A failed parse ends the program, so an early error return can't pass for a fast result.
    if (!book) std::abort();
    benchmark::DoNotOptimize(book);
  }
  setBytes(state);
}

void BM_Capture(benchmark::State& state) {
  // Parsed once outside the loop, so only the capture is timed.
  const library::Book book = releaseqa::ParseBook(bigBook()).value();
  for (auto _ : state) {
    // The three small arguments are built anew in every iteration, so their cost is part of the
    // figure.
    auto s = releaseqa::Capture(inputs(), selection(), profile(), book);
    if (!s) std::abort();
    benchmark::DoNotOptimize(s);
  }
  setBytes(state);
}

void BM_ParseBookAndCapture(benchmark::State& state) {
  const std::string& text = bigBook();
  for (auto _ : state) {
    auto book = releaseqa::ParseBook(text);
    if (!book) std::abort();
    auto s = releaseqa::Capture(inputs(), selection(), profile(), *book);
    if (!s) std::abort();
    benchmark::DoNotOptimize(s);
  }
  setBytes(state);
}

void BM_UniqueJSON(benchmark::State& state) {
  const std::string& text = bigBook();
  for (auto _ : state) {
    // The result decides whether to abort, so it is used and needs no DoNotOptimize.
    if (!releaseqa::uniqueJSON(text)) std::abort();
  }
  setBytes(state);
}

// Benchmarks run in the order they are registered, which puts the SHA-256 baseline first.
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniqueJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBookAndCapture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
