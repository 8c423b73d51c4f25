// The origin under sustained load: concurrent keep-alive clients (200 by
// default) for a fixed time (30 s by default), each sending a mix of file
// requests, byte ranges, replays and requests the origin must refuse, all
// on loopback. Reports answered requests per second, latency quantiles,
// and the checks that matter under load: no wrong answer, no lost answer,
// counters equal to what was sent, no descriptor left after close.
//
//   build/bin/origin_load_bench --benchmark_counters_tabular=true
//   ORIGIN_LOAD_SECONDS=5 ORIGIN_LOAD_CONNECTIONS=50 build/bin/origin_load_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "origin_load/load_driver.hpp"
#include "origin_load/origin_fixture.hpp"

namespace {

int fromEnv(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  int n = std::atoi(v);
  return n > 0 ? n : fallback;
}

void BM_OriginLoad(benchmark::State& state) {
  const int seconds = fromEnv("ORIGIN_LOAD_SECONDS", 30);
  const int connections = fromEnv("ORIGIN_LOAD_CONNECTIONS", 200);
  for (auto _ : state) {
    const std::size_t before = originload::openDescriptors();
    originload::LoadStats s;
    std::int64_t denied = 0;
    std::int64_t replays = 0;
    {
      originload::OriginFixture origin;
      if (!origin.start()) {
        state.SkipWithError("origin did not start");
        return;
      }
      originload::LoadOptions options;
      options.connections = connections;
      options.duration = std::chrono::seconds(seconds);
      s = originload::runLoad(origin, options);
      denied = origin.server().denied();
      replays = origin.server().replays();
    }
    const auto leaked = static_cast<std::int64_t>(originload::openDescriptors()) - static_cast<std::int64_t>(before);
    const double secs = static_cast<double>(s.took.count()) / 1000.0;
    state.counters["connections"] = connections;
    state.counters["requests_per_s"] = static_cast<double>(s.requests) / secs;
    state.counters["p50_ms"] = originload::quantileMs(s.latenciesMs, 0.5);
    state.counters["p99_ms"] = originload::quantileMs(s.latenciesMs, 0.99);
    state.counters["max_ms"] = originload::quantileMs(s.latenciesMs, 1.0);
    state.counters["requests"] = static_cast<double>(s.requests);
    state.counters["reconnects"] = static_cast<double>(s.connectionsOpened);
    state.counters["wrong_answers"] = static_cast<double>(s.wrongAnswers.size());
    state.counters["lost_answers"] = static_cast<double>(s.transportErrors);
    state.counters["denied_minus_sent"] = static_cast<double>(denied - s.countedRefusals);
    state.counters["replays_minus_sent"] = static_cast<double>(replays - s.replays);
    state.counters["fds_leaked"] = static_cast<double>(leaked);
    if (!s.wrongAnswers.empty() || s.transportErrors != 0 || denied != s.countedRefusals || replays != s.replays ||
        leaked > 0) {
      state.SkipWithError(
          ("origin misbehaved under load" + (s.wrongAnswers.empty() ? std::string() : ": " + s.wrongAnswers.front()))
              .c_str());
    }
  }
}
BENCHMARK(BM_OriginLoad)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
