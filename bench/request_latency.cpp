// The latency a page's requests gain from the worker: every request of the
// page is held by the browser until the worker lets it through, and the
// worker hears of it only while one of its own commands waits for a reply.
//
// The page bench/fixtures/fetch-chain.html fetches a one-byte listed file N
// times, one request after the other, and times each one in the page. It is
// run through the worker (Observe on the fixture game, the times coming back
// as console warnings in the result) and in the same browser from a plain
// loopback server with no request filter (the times read by evaluation),
// and a third time from that plain server with the page instrumented as the
// worker instruments it (Network.enable, and Fetch.enable holding every
// request, each let through at once): the browser's own cost of being
// watched, which no worker can avoid while it watches this way. The three
// kinds alternate in each round. Printed per N: the per-request times of
// each (median and p95 over every request of every round), the added
// latency (worker minus plain), how it splits into the instrumentation's
// share and the worker's own, and the median wall time of one run (a worker
// run includes its round of the fixture game, settling and the screenshot;
// a plain run is browser start to shutdown).
//
//   build/bin/request_latency [rounds [N...]]   (default 5 rounds, N 15 and 200;
//                                               needs /usr/bin/chromium)
//
// Everything it creates lives in one private directory, also the process's
// TMPDIR (browser profiles), removed at the end; the last line says whether
// any browser process or temporary entry was left behind.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "bench/plain_origin.hpp"
#include "lumivane/cdp/cdp.hpp"
#include "lumivane/cdp/cdp_replies.hpp"
#include "lumivane/run/observe_run.hpp"
#include "lumivane/run/profile_dir.hpp"
#include "lumivane/workorder/workorder_build.hpp"
#include "platform/files.hpp"
#include "support/round_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Clock;
using platform::Result;
using platform::json::Value;

constexpr const char* kBrowser = "/usr/bin/chromium";
constexpr std::size_t kRoundEvents = 5;
constexpr std::int64_t kWorkerBudgetMs = 60000;
constexpr auto kRunLimit = 135s;
// The plain run looks for the page's times at the pace the worker probes
// for the game's adapter, so both pages see the same evaluations.
constexpr auto kPlainPoll = 50ms;
constexpr std::string_view kReportPrefix = "fetch-chain ";
constexpr std::string_view kFailedPrefix = "fetch-chain failed";
constexpr double kGoalMedianMs = 2.0;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string pageName(int n) { return "fetch-chain-" + std::to_string(n) + ".html"; }

// Space-separated decimals, as far as they go.
std::vector<double> parseTimes(std::string_view text) {
  std::vector<double> out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    while (p < end && *p == ' ') ++p;
    double v = 0;
    auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc() || next == p) break;
    out.push_back(v);
    p = next;
  }
  return out;
}

// A JSON string as the browser reports it, quotes and all; the page's texts
// hold nothing that needs unescaping.
std::string_view unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// The times from the page's warnings "fetch-chain <part>/<parts> <times>", parts in order.
Result<std::vector<double>> timesFromWarnings(const std::vector<std::string>& warnings) {
  std::map<int, std::vector<double>> parts;
  for (const auto& w : warnings) {
    const std::string_view text = unquote(w);
    if (text.starts_with(kFailedPrefix)) return platform::fail(std::string(text));
    if (!text.starts_with(kReportPrefix)) continue;
    const std::string_view rest = text.substr(kReportPrefix.size());
    int part = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), part);
    const auto space = rest.find(' ');
    if (space == std::string_view::npos) continue;
    parts[part] = parseTimes(rest.substr(space + 1));
  }
  std::vector<double> out;
  for (auto& [part, times] : parts) out.insert(out.end(), times.begin(), times.end());
  return out;
}

struct Run {
  std::vector<double> times;
  double wallMs = 0;
};

Result<Run> complete(Run run, int n) {
  if (run.times.size() != static_cast<std::size_t>(n)) {
    return platform::fail("page reported " + std::to_string(run.times.size()) + " of " + std::to_string(n) +
                          " request times");
  }
  return run;
}

// The private directory: frontend/ (the fixture game, the fetch-chain pages
// and their file), output/, and tmp/ (made the TMPDIR: browser profiles).
class Sandbox {
 public:
  static Result<Sandbox> create(const std::vector<int>& counts) {
    LV_ASSIGN_OR_RETURN(platform::TempDir dir,
                        platform::TempDir::create(platform::tempDirectory(), "lumivane-request-latency-"));
    Sandbox s(std::move(dir));
    std::error_code ec;
    const std::string source = LUMIVANE_SOURCE_DIR;
    fs::copy(source + "/tests/fixtures/game", s.frontend(), fs::copy_options::recursive, ec);
    if (!ec) fs::copy_file(source + "/bench/fixtures/fetch-chain-byte.txt", s.frontend() + "/fetch-chain-byte.txt", ec);
    for (int n : counts) {
      if (!ec) fs::copy_file(source + "/bench/fixtures/fetch-chain.html", s.frontend() + "/" + pageName(n), ec);
    }
    if (!ec) fs::create_directory(s.output(), ec);
    if (!ec) fs::create_directory(s.tmp(), ec);
    if (ec) return platform::fail("sandbox: " + ec.message());
    std::ofstream(s.root() + "/book.json", std::ios::binary) << roundfixture::bookText(kRoundEvents);
    ::setenv("TMPDIR", s.tmp().c_str(), 1);
    return s;
  }

  const std::string& root() const { return dir_.path(); }
  std::string frontend() const { return root() + "/frontend"; }
  std::string output() const { return root() + "/output"; }
  std::string tmp() const { return root() + "/tmp"; }

  Result<lumivane::Work> work(int n) const {
    lumivane::workorder::Request req;
    req.frontendDir = frontend();
    req.entry = pageName(n);
    req.bookPath = root() + "/book.json";
    req.scenario.inputs = roundfixture::sampleInputs();
    req.scenario.selection = roundfixture::sampleSelection();
    req.scenario.profile = roundfixture::sampleProfile();
    req.scenario.profile.actions = std::vector<std::string>{"replay", "wait:complete"};
    req.timeoutMs = kWorkerBudgetMs;
    LV_ASSIGN_OR_RETURN(auto built, lumivane::workorder::buildWork(req));
    return std::move(built.work);
  }

  // Browser processes (their profiles live in tmp/) and entries of tmp/ still there.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp(), ec)) out.push_back(e.path().string());
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      const std::string pid = e.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream f(e.path() / "cmdline", std::ios::binary);
      const std::string cmdline((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (cmdline.find(tmp()) != std::string::npos) out.push_back("process " + pid);
    }
    return out;
  }

 private:
  explicit Sandbox(platform::TempDir d) : dir_(std::move(d)) {}
  platform::TempDir dir_;
};

Result<Run> throughWorker(const Sandbox& box, const lumivane::Work& work, int n) {
  const auto t0 = Clock::now();
  auto r = lumivane::Observe(platform::Context::background().withTimeout(kRunLimit), kBrowser, box.frontend(),
                             box.output(), work);
  const auto t1 = Clock::now();
  if (!r) return platform::fail(r.error());
  if (!r->errors.empty()) return platform::fail("worker run: " + r->errors.front());
  if (!r->completed) return platform::fail("worker run: round not completed");
  LV_ASSIGN_OR_RETURN(auto times, timesFromWarnings(r->warnings));
  return complete(Run{std::move(times), ms(t1 - t0)}, n);
}

struct RequestPaused {
  std::string requestId;
  static constexpr auto fields() { return std::tuple{platform::json::field("requestId", &RequestPaused::requestId)}; }
};

// The page instrumented as the worker does it, with no judgement: every
// held request is let through as soon as it is heard of.
Result<void> instrument(const platform::Context& ctx, lumivane::cdp& conn, const std::string& session) {
  conn.events = [&conn, session](const lumivane::cdpMessage& e) {
    RequestPaused p;
    if (e.method != "Fetch.requestPaused" || !lumivane::readParams(e, p)) return;
    (void)conn.send("Fetch.continueRequest", Value::Object{{"requestId", p.requestId}}, session);
  };
  LV_TRY(conn.callRaw(ctx, "Network.enable", nullptr, session, nullptr));
  return conn.callRaw(
      ctx, "Fetch.enable",
      Value::Object{{"patterns", Value::Array{Value::Object{{"urlPattern", "*"}, {"requestStage", "Request"}}}}},
      session, nullptr);
}

Result<Run> plain(const bench::PlainOrigin& origin, int n, bool instrumented) {
  using lumivane::replies::AttachedTarget;
  using lumivane::replies::CreatedTarget;
  const auto ctx = platform::Context::background().withTimeout(kRunLimit);
  const auto t0 = Clock::now();
  std::string text;
  {
    LV_ASSIGN_OR_RETURN(const lumivane::ProfileDir profile, lumivane::ProfileDir::create());
    // closed before the profile goes
    LV_ASSIGN_OR_RETURN(const auto conn, lumivane::openCDP(ctx, kBrowser, profile.path()));
    CreatedTarget target;
    AttachedTarget attached;
    LV_TRY(conn->call(ctx, "Target.createTarget", Value::Object{{"url", "about:blank"}}, "", &target));
    LV_TRY(conn->call(ctx, "Target.attachToTarget", Value::Object{{"targetId", target.targetId}, {"flatten", true}}, "",
                      &attached));
    if (instrumented) LV_TRY(instrument(ctx, *conn, attached.sessionId));
    LV_TRY(conn->callRaw(ctx, "Page.navigate", Value::Object{{"url", origin.origin() + "/" + pageName(n)}},
                         attached.sessionId, nullptr));
    for (;;) {
      LV_ASSIGN_OR_RETURN(const auto v,
                          conn->evaluateRaw(ctx, attached.sessionId, "globalThis.fetchChainTimes ?? null"));
      if (v.bytes != "null") {
        text = unquote(v.bytes);
        break;
      }
      LV_TRY(conn->pause(ctx, kPlainPoll));
    }
    conn->events = nullptr;
    conn->close();
  }
  if (text.starts_with("failed")) return platform::fail("plain run: " + text);
  return complete(Run{parseTimes(text), ms(Clock::now() - t0)}, n);
}

// Linear interpolation between the closest ranks.
double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double pos = q * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(pos));
  const auto hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

struct Series {
  std::vector<double> times;
  std::vector<double> walls;
  void add(const Run& r) {
    times.insert(times.end(), r.times.begin(), r.times.end());
    walls.push_back(r.wallMs);
  }
};

enum Kind { kWorker, kPlain, kInstrumented, kKinds };
constexpr const char* kKindNames[kKinds] = {"worker", "plain", "instrumented"};

void report(int n, int rounds, const Series (&series)[kKinds]) {
  double med[kKinds], p95[kKinds];
  for (int k = 0; k < kKinds; ++k) {
    med[k] = percentile(series[k].times, 0.5);
    p95[k] = percentile(series[k].times, 0.95);
  }
  std::printf("\nN = %d: %d rounds, %zu requests each way (run wall: median of one run)\n", n, rounds,
              series[kWorker].times.size());
  std::printf("%-31s%8s    %6s    %9s\n", "", "median", "p95", "run wall");
  const char* rows[kKinds] = {"through the worker", "plain server", "plain, instrumented"};
  for (int k = 0; k < kKinds; ++k) {
    std::printf("  %-28s %8.1f ms %6.1f ms %9.0f ms\n", rows[k], med[k], p95[k], percentile(series[k].walls, 0.5));
  }
  const double added = med[kWorker] - med[kPlain];
  std::printf("  %-28s %8.1f ms %6.1f ms   goal <= %.0f ms at the median: %s\n", "added per request", added,
              p95[kWorker] - p95[kPlain], kGoalMedianMs, added <= kGoalMedianMs ? "met" : "NOT met");
  std::printf("  %-28s %8.1f ms %6.1f ms\n", "  of which instrumentation", med[kInstrumented] - med[kPlain],
              p95[kInstrumented] - p95[kPlain]);
  std::printf("  %-28s %8.1f ms %6.1f ms\n", "  of which the worker's own", med[kWorker] - med[kInstrumented],
              p95[kWorker] - p95[kInstrumented]);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {15, 200};
  if (rounds < 1 || std::ranges::any_of(counts, [](int n) { return n < 1; })) {
    std::fprintf(stderr, "usage: request_latency [rounds [N...]]\n");
    return 2;
  }
  if (::access(kBrowser, X_OK) != 0) {
    std::fprintf(stderr, "no browser at %s\n", kBrowser);
    return 1;
  }

  auto box = Sandbox::create(counts);
  if (!box) {
    std::fprintf(stderr, "%s\n", box.error().text().c_str());
    return 1;
  }
  std::map<int, lumivane::Work> works;
  for (int n : counts) {
    auto w = box->work(n);
    if (!w) {
      std::fprintf(stderr, "work order: %s\n", w.error().text().c_str());
      return 1;
    }
    works.emplace(n, std::move(*w));
  }

  int status = 0;
  std::map<int, Series[kKinds]> series;
  {
    auto origin = bench::PlainOrigin::start(box->frontend());
    if (!origin) {
      std::fprintf(stderr, "%s\n", origin.error().text().c_str());
      return 1;
    }
    // Which kind goes first rotates from round to round, so that a machine
    // that gets busier or quieter over time favours none of them.
    for (int round = 0; round < rounds && status == 0; ++round) {
      for (int n : counts) {
        for (int turn = 0; turn < kKinds && status == 0; ++turn) {
          const auto kind = static_cast<Kind>((turn + round) % kKinds);
          auto run = kind == kWorker ? throughWorker(*box, works.at(n), n) : plain(**origin, n, kind == kInstrumented);
          if (!run) {
            std::fprintf(stderr, "round %d, N=%d, %s: %s\n", round + 1, n, kKindNames[kind],
                         run.error().text().c_str());
            status = 1;
            break;
          }
          std::fprintf(stderr, "round %d/%d N=%-4d %-12s median %6.1f ms  wall %6.0f ms\n", round + 1, rounds, n,
                       kKindNames[kind], percentile(run->times, 0.5), run->wallMs);
          series[n][kind].add(*run);
        }
      }
    }
  }
  if (status == 0) {
    for (int n : counts) report(n, rounds, series[n]);
  }

  const auto left = box->leftovers();
  std::printf("\nleft behind: %s\n", left.empty() ? "nothing" : "");
  for (const auto& l : left) std::printf("  %s\n", l.c_str());
  return left.empty() ? status : 1;
}
