// Cost of building a work order (dominated by hashing the front-end files)
// and of verifying a printed result against it.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/workorder/workorder_build.hpp"
#include "platform/files.hpp"
#include "support/round_fixture.hpp"

namespace {

// Times three operations: listing a generated front-end, building and encoding a work order, and
// decoding and verifying a printed result. Each benchmark prepares its files and inputs before its
// loop, so that setup stays out of the measured time. The two work order benchmarks share Round,
// which writes a book into its own temporary directory and fills a request that points to it.
constexpr std::size_t kFileBytes = 16 * 1024;

// A front-end of `files` files of 16 KiB each, spread over ten directories.
platform::TempDir makeFrontend(std::size_t files) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "tools-bench-").value();
  const std::string content(kFileBytes, 'x');
  for (std::size_t d = 0; d < 10; ++d) ::mkdir((dir.path() + "/d" + std::to_string(d)).c_str(), 0700);
  for (std::size_t i = 0; i < files; ++i) {
    // The index modulo ten picks the directory: file 23 becomes d3/f23.js, and 1000 files land 100
    // to a directory. The temporary stream closes at the end of the statement, so each file is
    // flushed before the listing starts.
    std::ofstream(dir.path() + "/d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".js") << content;
  }
  return dir;
}

void BM_ListFrontend(benchmark::State& state) {
  const auto files = static_cast<std::size_t>(state.range(0));
  auto dir = makeFrontend(files);
  for (auto _ : state) {
    auto listing = lumivane::workorder::listFrontend(dir.path());
    if (!listing) state.SkipWithError(listing.error().text().c_str());
    benchmark::DoNotOptimize(listing);
  }
  // With 100 files one iteration counts as 100 * 16384 = 1,638,400 bytes, so throughput is
  // measured in file contents, not in paths.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files * kFileBytes));
}
BENCHMARK(BM_ListFrontend)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

struct Round {
  platform::TempDir dir = platform::TempDir::create(platform::tempDirectory(), "tools-bench-").value();
  lumivane::workorder::Request request;
  // Only the book grows with the event count; the front-end stays the same fixture directory, so
  // runs with 3 and 1000 events differ by the book alone.
  explicit Round(std::size_t events) {
    std::ofstream(dir.path() + "/book.json") << roundfixture::bookText(events);
    request.frontendDir = std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/game";
    request.entry = "index.html";
    request.bookPath = dir.path() + "/book.json";
    request.scenario = {roundfixture::sampleInputs(), roundfixture::sampleSelection(), roundfixture::sampleProfile()};
  }
};

void BM_BuildWorkFixtureGame(benchmark::State& state) {
  Round round(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto built = lumivane::workorder::buildWork(round.request);
    if (!built) state.SkipWithError(built.error().text().c_str());
    benchmark::DoNotOptimize(lumivane::workorder::encodeWork(built->work));
  }
}
BENCHMARK(BM_BuildWorkFixtureGame)->Arg(3)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_VerifyPassingResult(benchmark::State& state) {
  Round round(static_cast<std::size_t>(state.range(0)));
  auto work = lumivane::workorder::buildWork(round.request).value().work;
  lumivane::BrowserResult result;
  result.runtime = "Chrome/156";
  // Profile, events and payout come from the order itself, so the result agrees with it and the
  // loop measures the passing path.
  result.profile = work.scenario.profile;
  result.events = *work.scenario.events;
  result.completed = true;
  result.displayedPayoutX100 = work.scenario.payoutX100;
  const std::string printed = lumivane::printResult(result);
  for (auto _ : state) {
    auto decoded = lumivane::verdict::decodeResult(printed);
    auto report = lumivane::verdict::verifyEvidence(work, *decoded);
    if (!report || !report->passed) state.SkipWithError("verification did not pass");
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_VerifyPassingResult)->Arg(3)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
