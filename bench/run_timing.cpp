// Times whole runs of the worker on the fixture game (50 events, 20 ms of
// presentation each) against a floor: the same browser, started the same
// way, opening a blank page and taking a screenshot. Prints medians of
// wall time, the worker's own CPU time (its threads, not the browser's) and
// the time of each phase.
//
//   build/bin/run_timing [runs]      (default 5; needs /usr/bin/chromium)
//
// With --trace-cost it instead alternates runs without and with a run trace
// and prints both medians and the difference: what the trace costs a run.
// The last trace is written to the given file, for a look at one.
//
//   build/bin/run_timing --trace-cost [pairs] [trace.json]   (default 5 pairs)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/cdp/cdp_replies.hpp"
#include "lumivane/run/observe_run.hpp"
#include "lumivane/run/profile_dir.hpp"
#include "platform/json_value.hpp"
#include "support/round_fixture.hpp"
#include "workorder_build.hpp"

namespace {

using Clock = platform::Clock;
constexpr const char* kBrowser = "/usr/bin/chromium";
constexpr int kEvents = 50;
constexpr double kPresentationMs = kEvents * 20.0;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double cpuMs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(ru.ru_utime) + ms(ru.ru_stime);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Sample {
  double wall, cpu, origin, browserToReply, setup, navigateToReady, drive, final;
};

using lumivane::replies::Screenshot;
using Target = lumivane::replies::CreatedTarget;
using Session = lumivane::replies::AttachedTarget;

// The floor: start, blank page, screenshot, shut down.
double floorRun() {
  using platform::json::Value;
  const auto t0 = Clock::now();
  {
    auto profile = lumivane::ProfileDir::create();
    auto ctx = platform::Context::background().withTimeout(std::chrono::seconds(60));
    auto conn = lumivane::openCDP(ctx, kBrowser, profile->path());
    if (!conn) return -1;
    Target t;
    Session s;
    Screenshot shot;
    if (!(*conn)->call(ctx, "Target.createTarget", Value::Object{{"url", "about:blank"}}, "", &t) ||
        !(*conn)->call(ctx, "Target.attachToTarget", Value::Object{{"targetId", t.targetId}, {"flatten", true}}, "",
                       &s) ||
        !(*conn)->call(ctx, "Page.captureScreenshot",
                       Value::Object{{"format", "png"}, {"captureBeyondViewport", false}}, s.sessionId, &shot)) {
      return -1;
    }
    (*conn)->close();
  }
  return ms(Clock::now() - t0);
}

struct Timed {
  double wall = 0, cpu = 0;
  bool ok = false;
};

Timed timedRun(const lumivane::Work& work, const std::string& frontend, const std::string& output,
               lumivane::RunTrace* trace) {
  const double cpu0 = cpuMs();
  const auto t0 = Clock::now();
  auto r = lumivane::Observe(platform::Context::background().withTimeout(std::chrono::seconds(135)), kBrowser, frontend,
                             output, work, nullptr, trace);
  Timed t{ms(Clock::now() - t0), cpuMs() - cpu0, r && r->completed && r->errors.empty()};
  if (!t.ok) std::fprintf(stderr, "run failed: %s\n", r ? "not completed or with problems" : r.error().text().c_str());
  return t;
}

// The trace's own work on one run, apart from the noise of whole runs on a
// busy machine: every record of a run's trace made again into a new trace,
// and its text written, many times over. Milliseconds per run.
double recordingMs(const std::string& traceText) {
  namespace json = platform::json;
  auto parsed = json::parseValueTree(traceText);
  if (!parsed) return -1;
  const auto& all = std::get<json::Value::Object>(parsed->v);
  auto count = [&](const char* member) { return std::get<json::Value::Array>(all.at(member).v).size(); };
  auto firstText = [&](const char* member, const char* field) {
    const auto& list = std::get<json::Value::Array>(all.at(member).v);
    if (list.empty()) return std::string();
    return json::writeValueTree(std::get<json::Value::Object>(list.front().v).at(field));
  };
  const std::string message = firstText("messages", "text"), url = firstText("requests", "url");
  constexpr int kRepeats = 200;
  const auto t0 = Clock::now();
  std::size_t bytes = 0;
  for (int i = 0; i < kRepeats; ++i) {
    lumivane::RunTrace t;
    t.browserSpawned();
    for (std::size_t k = 0; k < count("phases"); ++k) t.phase("navigated");
    for (std::size_t k = 0; k < count("requests"); ++k) {
      t.request({.by = "origin", .url = url, .method = "GET", .decision = "served", .reason = "served"});
    }
    for (std::size_t k = 0; k < count("messages"); ++k) t.message({.text = message, .verdict = "accepted"});
    for (std::size_t k = 0; k < count("comparisons"); ++k) t.comparison({.index = 1, .type = "reveal"});
    for (std::size_t k = 0; k < count("notes"); ++k) t.note({.kind = "problem", .text = message});
    bytes += t.json().size();
  }
  return bytes == 0 ? -1 : ms(Clock::now() - t0) / kRepeats;
}

// Pairs in alternating order (plain first, then traced first), so a machine
// that slows down or speeds up during the bench weighs on both alike.
int traceCost(const lumivane::Work& work, const std::string& frontend, const std::string& output, int pairs,
              const char* tracePath) {
  std::vector<double> plainWall, tracedWall, plainCpu, tracedCpu;
  std::string lastTrace;
  for (int i = 0; i < pairs; ++i) {
    for (int k = 0; k < 2; ++k) {
      const bool traced = (i + k) % 2 == 1;
      lumivane::RunTrace trace;
      const Timed t = timedRun(work, frontend, output, traced ? &trace : nullptr);
      if (!t.ok) return 1;
      (traced ? tracedWall : plainWall).push_back(t.wall);
      (traced ? tracedCpu : plainCpu).push_back(t.cpu);
      if (traced) lastTrace = trace.json();
      std::fprintf(stderr, "pair %d %s: %.1f ms wall, %.1f ms CPU\n", i, traced ? "with trace   " : "without trace",
                   t.wall, t.cpu);
    }
  }
  const double pw = median(plainWall), tw = median(tracedWall), pc = median(plainCpu), tc = median(tracedCpu);
  std::printf("pairs: %d (medians; the fixture game, %d events)\n", pairs, kEvents);
  std::printf("                       without trace   with trace   difference\n");
  std::printf("wall time              %10.1f ms %10.1f ms   %+6.2f %%   target <= 3 %%\n", pw, tw,
              (tw - pw) / pw * 100);
  std::printf("worker CPU             %10.1f ms %10.1f ms   %+6.2f %%\n", pc, tc, (tc - pc) / pc * 100);
  std::printf("trace size             %10zu bytes\n", lastTrace.size());
  const double own = recordingMs(lastTrace);
  std::printf("recording alone        %10.3f ms per run = %.3f %% of the wall time without trace\n", own,
              own / pw * 100);
  if (tracePath != nullptr) std::ofstream(tracePath, std::ios::binary) << lastTrace;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool costOfTrace = argc > 1 && std::string(argv[1]) == "--trace-cost";
  if (costOfTrace) ++argv, --argc;
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("lumivane-run-timing-" + std::to_string(::getpid()));
  fs::create_directories(dir / "output");
  std::ofstream(dir / "book.json") << roundfixture::bookText(kEvents);

  lumivane::workorder::Request req;
  req.frontendDir = std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/game";
  req.entry = "index.html";
  req.bookPath = (dir / "book.json").string();
  req.scenario.inputs = roundfixture::sampleInputs();
  req.scenario.selection = roundfixture::sampleSelection();
  req.scenario.profile = roundfixture::sampleProfile();
  req.scenario.profile.actions = std::vector<std::string>{"replay", "wait:complete"};
  req.timeoutMs = 60000;
  auto built = lumivane::workorder::buildWork(req);
  if (!built) {
    std::fprintf(stderr, "work order: %s\n", built.error().text().c_str());
    return 1;
  }

  if (costOfTrace) {
    const int status =
        traceCost(built->work, req.frontendDir, (dir / "output").string(), runs, argc > 2 ? argv[2] : nullptr);
    fs::remove_all(dir);
    return status;
  }

  std::vector<Sample> samples;
  std::vector<double> floors;
  for (int i = 0; i < runs; ++i) {
    floors.push_back(floorRun());
    lumivane::RunMarks m;
    const double cpu0 = cpuMs();
    const auto t0 = Clock::now();
    auto r = lumivane::Observe(platform::Context::background().withTimeout(std::chrono::seconds(135)), kBrowser,
                               req.frontendDir, (dir / "output").string(), built->work, &m);
    const auto t1 = Clock::now();
    const double cpu = cpuMs() - cpu0;
    if (!r || !r->completed || !r->errors.empty()) {
      std::fprintf(stderr, "run %d failed: %s\n", i,
                   r ? (r->errors.empty() ? "not completed" : r->errors[0].c_str()) : r.error().text().c_str());
      return 1;
    }
    samples.push_back({ms(t1 - t0), cpu, ms(m.originReady - m.start), ms(m.firstReply - m.browserStarted),
                       ms(m.pageConfigured - m.firstReply), ms(m.adapterReady - m.pageConfigured),
                       ms(m.driven - m.adapterReady), ms(m.finished - m.driven)});
  }
  fs::remove_all(dir);

  auto col = [&](double Sample::*f) {
    std::vector<double> v;
    for (const auto& s : samples) v.push_back(s.*f);
    return median(v);
  };
  const double floor = median(floors);
  std::printf("runs: %d (medians)\n", runs);
  std::printf("worker wall time            %8.1f ms (includes browser shutdown)\n", col(&Sample::wall));
  std::printf("worker CPU (own threads)    %8.1f ms   target <= 150 ms\n", col(&Sample::cpu));
  std::printf("floor (blank page + shot)   %8.1f ms\n", floor);
  std::printf("target wall                 %8.1f ms   (floor + %.0f ms presentation + 400 ms)\n",
              floor + kPresentationMs + 400, kPresentationMs);
  std::printf("phases:\n");
  std::printf("  origin start              %8.1f ms\n", col(&Sample::origin));
  std::printf("  browser start to reply    %8.1f ms\n", col(&Sample::browserToReply));
  std::printf("  page set-up               %8.1f ms\n", col(&Sample::setup));
  std::printf("  navigation to ready       %8.1f ms\n", col(&Sample::navigateToReady));
  std::printf("  drive                     %8.1f ms\n", col(&Sample::drive));
  std::printf("  final phase               %8.1f ms\n", col(&Sample::final));
  return 0;
}
