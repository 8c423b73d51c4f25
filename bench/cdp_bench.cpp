// The debugger client against the real Chromium: the round trip of one
// evaluation (what the driver pays for each poll), large replies through the
// reader (a screenshot reply is up to about 43 MiB of Base64), and a flood of
// events handed on during one call. Wall time is mostly the browser's; the
// CPU column is this process's (caller and reader threads), i.e. the
// client's own cost.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/cdp/cdp_replies.hpp"
#include "lumivane/run/profile_dir.hpp"
#include "platform/context.hpp"

namespace {

namespace json = platform::json;
using platform::Context;
using platform::json::Value;

constexpr const char* kChromium = "/usr/bin/chromium";

using Target = lumivane::replies::CreatedTarget;
using Attached = lumivane::replies::AttachedTarget;

// One browser with one attached page for the whole program.
class Browser {
 public:
  static Browser* get() {
    static std::unique_ptr<Browser> b = open();
    return b.get();
  }
  ~Browser() {
    if (conn) conn->close();
  }

  Context ctx = Context::background();
  lumivane::ProfileDir profile;  // removed after the browser has closed
  std::unique_ptr<lumivane::cdp> conn;
  std::string session;

 private:
  static std::unique_ptr<Browser> open() {
    if (::access(kChromium, X_OK) != 0) return nullptr;
    auto b = std::make_unique<Browser>();
    auto dir = lumivane::ProfileDir::create();
    if (!dir) return nullptr;
    b->profile = std::move(*dir);
    auto c = lumivane::openCDP(b->ctx, kChromium, b->profile.path());
    if (!c) return nullptr;
    b->conn = std::move(*c);
    Target t;
    Attached a;
    if (!b->conn->call(b->ctx, "Target.createTarget", Value::Object{{"url", "about:blank"}}, "", &t)) return nullptr;
    if (!b->conn->call(b->ctx, "Target.attachToTarget", Value::Object{{"targetId", t.targetId}, {"flatten", true}}, "",
                       &a))
      return nullptr;
    b->session = a.sessionId;
    if (!b->conn->callRaw(b->ctx, "Runtime.enable", {}, b->session, nullptr)) return nullptr;
    return b;
  }
};

void BM_EvaluateRoundTrip(benchmark::State& state) {
  Browser* b = Browser::get();
  if (b == nullptr) return state.SkipWithError("no browser");
  for (auto _ : state) {
    std::int64_t v = 0;
    if (!b->conn->evaluate(b->ctx, b->session, "1+1", &v) || v != 2) return state.SkipWithError("evaluate failed");
  }
}
BENCHMARK(BM_EvaluateRoundTrip)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_LargeReply(benchmark::State& state) {
  Browser* b = Browser::get();
  if (b == nullptr) return state.SkipWithError("no browser");
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::string expr = "'x'.repeat(" + std::to_string(bytes) + ")";
  for (auto _ : state) {
    auto v = b->conn->evaluateRaw(b->ctx, b->session, expr);
    if (!v || v->bytes.size() != bytes + 2) return state.SkipWithError("evaluate failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_LargeReply)
    ->Arg(1 << 20)
    ->Arg(8 << 20)
    ->Arg(32 << 20)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_EventFlood(benchmark::State& state) {
  Browser* b = Browser::get();
  if (b == nullptr) return state.SkipWithError("no browser");
  const auto count = state.range(0);
  const std::string expr = "for(let i=0;i<" + std::to_string(count) + ";i++)console.log(i);0";
  std::int64_t seen = 0;
  b->conn->events = [&](const lumivane::cdpMessage&) { ++seen; };
  for (auto _ : state) {
    // Events that trail one evaluation's reply are handed on in the next.
    std::int64_t v = 0;
    if (!b->conn->evaluate(b->ctx, b->session, expr, &v)) return state.SkipWithError("evaluate failed");
  }
  b->conn->events = nullptr;
  state.counters["events"] = benchmark::Counter(static_cast<double>(seen), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EventFlood)->Arg(1000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
