// Cost of judging a whole round of adapter messages against the saved
// replay, next to the cost of strictly decoding the same texts once, and the
// cost of one event at different positions of a long round.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lumivane/observer/event_equivalence.hpp"
#include "lumivane/observer/observer.hpp"
#include "releaseqa/artifact_json.hpp"

namespace {

namespace json = platform::json;
using lumivane::hook;
using lumivane::observer;

constexpr std::size_t kEvents = 4096;

// About 1 KiB of event: nested arrays, texts, integers, decimals and exponents.
std::string makeEvent(std::size_t i) {
  std::string e = "{\"index\":" + std::to_string(i) + ",\"type\":\"" + (i % 3 ? "reveal" : "win") + "\",\"board\":[";
  for (int r = 0; r < 5; ++r) {
    e += r ? ",[" : "[";
    for (int c = 0; c < 5; ++c) {
      if (c) e += ',';
      e += "{\"s\":\"" + std::string(1, static_cast<char>('A' + (i + r * 5 + c) % 11)) +
           "\",\"m\":" + std::to_string((i * 7 + r + c) % 9) + "}";
    }
    e += ']';
  }
  e += "],\"wins\":[";
  for (int w = 0; w < 4; ++w) {
    if (w) e += ',';
    e += "{\"symbol\":\"H" + std::to_string(w) + "\",\"count\":" + std::to_string(3 + w) +
         ",\"multiplier\":" + std::to_string(w + 1) + ".25,\"payoutX100\":\"" + std::to_string(150 * (w + 1)) +
         "\",\"weight\":" + std::to_string(i % 97) + "e-2,\"positions\":[0,1,2,3,4]}";
  }
  e += "],\"caption\":\"Round " + std::to_string(i) +
       " \\u00e9t\\u00e9\",\"final\":" + (i + 1 == kEvents ? "true" : "false");
  while (e.size() < 1000) e += ",\"pad" + std::to_string(e.size()) + "\":\"........................\"";
  e += '}';
  return e;
}

std::string message(hook h) {
  h.version = 1;
  return json::writeRecord(h, json::AbsentList::Null);
}

struct Round {
  lumivane::Work work;
  std::vector<std::string> saved;
  std::vector<std::string> starts;
  std::vector<std::string> completions;
  std::vector<std::string> reported;

  Round() {
    std::string book = "{\"events\":[";
    std::vector<releaseqa::Event> summaries;
    for (std::size_t i = 0; i < kEvents; ++i) {
      saved.push_back(makeEvent(i));
      if (i) book += ',';
      book += saved.back();
      const std::string type = i % 3 ? "reveal" : "win";
      summaries.push_back({static_cast<std::int64_t>(i), type, std::string(64, 'a')});
      reported.push_back(saved.back());
      hook h{.index = static_cast<std::int64_t>(i), .eventType = type, .eventJSON = saved.back()};
      h.type = "event-start";
      starts.push_back(message(h));
      h.type = "event";
      completions.push_back(message(h));
    }
    book += "]}";
    work.book.bytes = book;
    work.scenario.events = summaries;
  }

  observer started() const {
    auto o = lumivane::newObserver(work);
    if (!o) std::abort();
    o->receive(message({.type = "ready", .id = "bench"}));
    o->receive(message({.type = "round-start"}));
    return std::move(*o);
  }

  std::size_t messageBytes() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < kEvents; ++i) n += starts[i].size() + completions[i].size();
    return n;
  }
};

const Round& round() {
  static const Round r;
  return r;
}

// Every event-start and event of the round through `receive`.
void BM_MatchRound(benchmark::State& state) {
  const Round& r = round();
  for (auto _ : state) {
    state.PauseTiming();
    observer o = r.started();
    state.ResumeTiming();
    for (std::size_t i = 0; i < kEvents; ++i) {
      o.receive(r.starts[i]);
      o.receive(r.completions[i]);
    }
    if (o.result.events.size() != kEvents || !o.result.errors.empty()) state.SkipWithError("round not matched");
    benchmark::DoNotOptimize(o.result.events.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.messageBytes()));
}

// The same texts, each strictly decoded once: every message, the event it
// carries, and the saved event it is compared with.
void BM_DecodeOnce(benchmark::State& state) {
  const Round& r = round();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kEvents; ++i) {
      for (const std::string* m : {&r.starts[i], &r.completions[i]}) {
        hook h;
        json::RawJSON reported, saved;
        if (!releaseqa::Decode(*m, h) || !releaseqa::Decode(h.eventJSON, reported) ||
            !releaseqa::Decode(r.saved[i], saved)) {
          state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(saved.bytes.data());
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.messageBytes()));
}

// Only the messages, each strictly decoded once (the smallest possible floor).
void BM_DecodeMessagesOnce(benchmark::State& state) {
  const Round& r = round();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kEvents; ++i) {
      for (const std::string* m : {&r.starts[i], &r.completions[i]}) {
        hook h;
        if (!releaseqa::Decode(*m, h)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(h.eventJSON.data());
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.messageBytes()));
}

// One event (start and completion) at a given position of the round; the
// round is put back one event after each pass so the position stays put
// (dropping one summary costs nothing next to the matching).
void BM_EventAtPosition(benchmark::State& state) {
  const Round& r = round();
  const auto pos = static_cast<std::size_t>(state.range(0));
  observer o = r.started();
  for (std::size_t i = 0; i < pos; ++i) {
    o.receive(r.starts[i]);
    o.receive(r.completions[i]);
  }
  for (auto _ : state) {
    o.receive(r.starts[pos]);
    o.receive(r.completions[pos]);
    if (o.result.events.size() != pos + 1) state.SkipWithError("event not matched");
    o.result.events.pop_back();
  }
  if (!o.result.errors.empty()) state.SkipWithError("problems recorded");
  // Events differ a little in size; throughput makes positions comparable.
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * (r.starts[pos].size() + r.completions[pos].size())));
}

void BM_SameEvent(benchmark::State& state) {
  const Round& r = round();
  for (auto _ : state) benchmark::DoNotOptimize(lumivane::sameEvent(r.reported[1], r.saved[1]));
}

// The parts of one comparison: the strict reading of one saved event, and
// the strict reading followed by its tree.
void BM_DecodeEvent(benchmark::State& state) {
  const Round& r = round();
  for (auto _ : state) {
    json::RawJSON raw;
    benchmark::DoNotOptimize(releaseqa::Decode(r.saved[1], raw));
  }
}

void BM_ParseEvent(benchmark::State& state) {
  const Round& r = round();
  for (auto _ : state) benchmark::DoNotOptimize(lumivane::parseEvent(r.saved[1]));
}

}  // namespace

BENCHMARK(BM_MatchRound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMessagesOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventAtPosition)
    ->Arg(0)
    ->Arg(16)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(3000)
    ->Arg(4095)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SameEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseEvent)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
