#include "lumivane/run/run_conditions.hpp"

#include <chrono>
#include <cstdlib>

#include "lumivane/cdp/cdp_replies.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace lumivane {

namespace {

using namespace std::chrono_literals;

// Two round trips; a starved browser may take a while to answer them.
constexpr auto kReadTime = 2s;
constexpr std::size_t kLoadAverageBytes = 256;

// The page cannot see or redefine anything in this world, yet its frame
// callbacks run with the page's own rendering.
constexpr const char* kCountingWorld = "lumivane-run-conditions";
constexpr const char* kFrameCounter =
    "(()=>{let n=0,first=0;const tick=t=>{if(n===0)first=performance.now();n++;requestAnimationFrame(tick)};"
    "requestAnimationFrame(tick);globalThis.__lumivaneFrames=()=>({frames:n,ms:n?Math.round(performance.now()-first):0}"
    ")})()";
constexpr const char* kFrameRead = "__lumivaneFrames()";

struct FrameCount {
  std::int64_t frames = -1;
  std::int64_t ms = -1;
  static constexpr auto fields() {
    return std::tuple{json::field("frames", &FrameCount::frames), json::field("ms", &FrameCount::ms)};
  }
};

}  // namespace

double loadAverage() {
  auto text = platform::readFileCapped("/proc/loadavg", kLoadAverageBytes);
  if (!text || text->empty()) return -1;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  return end == text->c_str() ? -1 : v;
}

RunConditions::RunConditions(RunTrace* trace) : trace_(trace) {
  if (trace_ != nullptr) loadStart_ = loadAverage();
}

Result<void> RunConditions::countFrames(const platform::Context& budget, cdp& conn, const std::string& session) {
  if (trace_ == nullptr) return {};
  return conn.callRaw(budget, "Page.addScriptToEvaluateOnNewDocument",
                      json::Value::Object{{"source", kFrameCounter}, {"worldName", kCountingWorld}}, session, nullptr);
}

void RunConditions::record(cdp& conn, const std::string& session, const std::string& frameId) {
  if (trace_ == nullptr) return;
  TraceConditions c{.browserCpuMs = platform::processGroupCpuMs(conn.processGroup()).value_or(-1),
                    .loadStart = loadStart_};
  // Asking for the world by its name gives the one the counter runs in.
  const platform::Context read = platform::Context::background().withTimeout(kReadTime);
  replies::IsolatedWorld world;
  FrameCount count;
  if (conn.call(read, "Page.createIsolatedWorld",
                json::Value::Object{{"frameId", frameId}, {"worldName", kCountingWorld}}, session, &world) &&
      conn.evaluate(read, session, kFrameRead, &count, world.executionContextId)) {
    c.frames = count.frames;
    c.frameMs = static_cast<double>(count.ms);
  }
  c.loadEnd = loadAverage();
  trace_->conditions(c);
}

}  // namespace lumivane
