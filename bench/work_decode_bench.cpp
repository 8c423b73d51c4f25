// DecodeWork (structural pass + record pass) on a 16 MiB work order with a
// large manifest, next to RapidJSON's validating parse of the same bytes.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "lumivane/work/types.hpp"
#include "memory_figures.hpp"

namespace {

// Measures the speed of DecodeWork and RapidJSON on the same text, and how far one decode raises
// resident memory. The text is built once, on the first call, and each benchmark gets a reference
// to that one static string. They fetch it before their loops, which keeps its construction out of
// the timings and, in the memory run, out of the baseline.
const std::string& workOrder() {
  static const std::string text = [] {
    std::string s = R"({"schema":1,"scenario":{"schema":1,"profile":{"actions":[]}},"book":"eyJpZCI6MX0=",)"
                    R"("entry":"index.html","timeoutMs":5000,"frontend":{"schema":1,"files":[)";
    const std::string digest(64, 'a');
    char path[64];
    // The 200 bytes in reserve hold the last entry and the closing brackets. An entry with a
    // six-digit size takes 135 bytes with its comma and the ending takes 3, so the text stays
    // below MaxWorkBytes.
    for (int i = 0; s.size() < lumivane::MaxWorkBytes - 200; ++i) {
      // Padding to seven digits makes byte order follow the counter, so the paths are unique and
      // strictly rising.
      std::snprintf(path, sizeof path, "assets/sprites/frame-%07d.png", i);
      if (i) s += ',';
      s += R"({"path":")";
      s += path;
      s += R"(","bytes":)" + std::to_string(1000 + i) + R"(,"sha256":")" + digest + R"("})";
    }
    s += "]}}";
    return s;
  }();
  return text;
}

void BM_DecodeWork(benchmark::State& state) {
  const std::string& text = workOrder();
  for (auto _ : state) {
    auto w = lumivane::DecodeWork(text);
    if (!w) state.SkipWithError("work order refused");
    benchmark::DoNotOptimize(w);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["input_MiB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_DecodeWork)->Unit(benchmark::kMillisecond);

void BM_RapidJSONParse(benchmark::State& state) {
  const std::string& text = workOrder();
  for (auto _ : state) {
    rapidjson::Document d;
    // RapidJSON checks string encoding only when this flag is set; without it the parse would do
    // less work.
    d.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    if (d.HasParseError()) state.SkipWithError(rapidjson::GetParseError_En(d.GetParseError()));
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RapidJSONParse)->Unit(benchmark::kMillisecond);

// Peak memory of one decode beyond the input itself. The peak is reset first:
// the benchmarks before this one have already raised the high-water mark.
void BM_DecodeWorkPeakMemory(benchmark::State& state) {
  const std::string& text = workOrder();
  std::int64_t growth = 0;
  for (auto _ : state) {
    const std::int64_t before = bench::currentRss();
    if (!bench::resetPeakRss()) {
      state.SkipWithError("cannot reset the peak resident size");
      return;
    }
    auto w = lumivane::DecodeWork(text);
    benchmark::DoNotOptimize(w);
    // The peak is read while the decoded order is still alive. Starting from zero, the maximum
    // never reports negative growth.
    growth = std::max(growth, bench::peakRss() - before);
  }
  state.counters["peak_growth_MiB"] = static_cast<double>(growth) / (1 << 20);
  state.counters["input_MiB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_DecodeWorkPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
