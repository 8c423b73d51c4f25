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
//
// With --games it alternates the fixture game and the engine-built game
// (tests/fixtures/engine-game/dist, built by scripts/setup) on one 6-event
// round and prints both games' medians side by side, phase by phase.
//
//   build/bin/run_timing --games [pairs]   (default 5 pairs)
//
// With --frames-cost it alternates, for each of the two games on that
// round, runs with a trace and runs with a trace and frames (what the tools
// run), and prints the wall-time medians and the difference, and what a
// frame costs: its bytes and how long the browser took to give it, and the
// phases' medians without and with frames.
//
//   build/bin/run_timing --frames-cost [pairs [fixture|engine]]   (default 5 pairs, both games)
//
// With --clock-cost it alternates, for each game on that round, runs on the
// real clock and on the stepped page clock, both with a trace and frames
// (as lumivane-run runs them), and prints the wall-time medians and their
// ratio, the wall time per kept frame, and how many of the stepped runs'
// frames came out byte-identical in every run. RUN_TIMING_HOGS=N keeps N
// threads spinning meanwhile, for the figures under load.
//
//   build/bin/run_timing --clock-cost [pairs [fixture|engine]]   (default 10 pairs, both games)
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/cdp/cdp_replies.hpp"
#include "lumivane/run/observe_run.hpp"
#include "lumivane/run/page_clock.hpp"
#include "lumivane/run/profile_dir.hpp"
#include "lumivane/workorder/workorder_build.hpp"
#include "platform/hash.hpp"
#include "platform/json_value.hpp"
#include "support/round_fixture.hpp"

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

// One whole run of the worker with its phase marks; nothing when the run
// did not complete cleanly.
std::optional<Sample> phasedRun(const lumivane::Work& work, const std::string& frontend, const std::string& output,
                                lumivane::RunTrace* trace = nullptr, lumivane::FrameRecorder* frames = nullptr,
                                lumivane::PageClock* clock = nullptr) {
  lumivane::RunMarks m;
  const double cpu0 = cpuMs();
  const auto t0 = Clock::now();
  auto r = lumivane::Observe(platform::Context::background().withTimeout(std::chrono::seconds(135)), kBrowser, frontend,
                             output, work, &m, trace, frames, clock);
  const auto t1 = Clock::now();
  const double cpu = cpuMs() - cpu0;
  if (!r || !r->completed || !r->errors.empty()) {
    std::fprintf(stderr, "run of %s failed: %s\n", frontend.c_str(),
                 r ? (r->errors.empty() ? "not completed" : r->errors[0].c_str()) : r.error().text().c_str());
    return std::nullopt;
  }
  return Sample{ms(t1 - t0),
                cpu,
                ms(m.originReady - m.start),
                ms(m.firstReply - m.browserStarted),
                ms(m.pageConfigured - m.firstReply),
                ms(m.adapterReady - m.pageConfigured),
                ms(m.driven - m.adapterReady),
                ms(m.finished - m.driven)};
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
      const auto t = phasedRun(work, frontend, output, traced ? &trace : nullptr);
      if (!t) return 1;
      (traced ? tracedWall : plainWall).push_back(t->wall);
      (traced ? tracedCpu : plainCpu).push_back(t->cpu);
      if (traced) lastTrace = trace.json();
      std::fprintf(stderr, "pair %d %s: %.1f ms wall, %.1f ms CPU\n", i, traced ? "with trace   " : "without trace",
                   t->wall, t->cpu);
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

double column(const std::vector<Sample>& samples, double Sample::*f) {
  std::vector<double> v;
  for (const auto& s : samples) v.push_back(s.*f);
  return median(v);
}

// The phases' medians, a column per set of samples.
void printPhases(const std::vector<const std::vector<Sample>*>& sets) {
  const std::pair<const char*, double Sample::*> rows[] = {
      {"origin start", &Sample::origin}, {"browser start to reply", &Sample::browserToReply},
      {"page set-up", &Sample::setup},   {"navigation to ready", &Sample::navigateToReady},
      {"drive", &Sample::drive},         {"final phase", &Sample::final},
  };
  std::printf("phases:\n");
  for (const auto& [name, field] : rows) {
    std::printf("  %-24s", name);
    for (const auto* set : sets) std::printf("  %8.1f ms", column(*set, field));
    std::printf("\n");
  }
}

lumivane::Result<lumivane::Work> workFor(const std::string& frontend, const std::string& book) {
  lumivane::workorder::Request req;
  req.frontendDir = frontend;
  req.entry = "index.html";
  req.bookPath = book;
  req.scenario.inputs = roundfixture::sampleInputs();
  req.scenario.selection = roundfixture::sampleSelection();
  req.scenario.profile = roundfixture::sampleProfile();
  req.scenario.profile.actions = std::vector<std::string>{"replay", "wait:complete"};
  req.timeoutMs = 60000;
  LV_ASSIGN_OR_RETURN(auto built, lumivane::workorder::buildWork(req));
  return std::move(built.work);
}

// The fixture game and the engine-built game on one 6-event round, each
// with their work orders.
struct Games {
  std::string paths[2];
  std::vector<lumivane::Work> works;
};

std::optional<Games> twoGames(const std::filesystem::path& dir) {
  Games g{{std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/game",
           std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/engine-game/dist"},
          {}};
  if (!std::filesystem::exists(g.paths[1] + "/index.html")) {
    std::fprintf(stderr, "%s is missing: scripts/setup builds it\n", g.paths[1].c_str());
    return std::nullopt;
  }
  const std::string book = (dir / "games-book.json").string();
  std::ofstream(book) << roundfixture::bookText(6);
  for (const auto& path : g.paths) {
    auto w = workFor(path, book);
    if (!w) {
      std::fprintf(stderr, "work order for %s: %s\n", path.c_str(), w.error().text().c_str());
      return std::nullopt;
    }
    g.works.push_back(std::move(*w));
  }
  return g;
}

// For each game, pairs of runs with a trace, without and with frames, in
// alternating order; then the frames' own figures from the traces.
int framesCost(const std::filesystem::path& dir, int pairs, int onlyGame) {
  namespace json = platform::json;
  auto games = twoGames(dir);
  if (!games) return 1;
  const char* names[] = {"fixture game", "engine game"};
  std::printf("pairs: %d per game (medians; one round of 6 events; desktop 1280x720; both with a run trace)\n", pairs);
  std::printf("                 without frames  with frames  difference  frames  bytes/frame  capture ms/frame\n");
  for (int g = 0; g < 2; ++g) {
    if (onlyGame >= 0 && g != onlyGame) continue;
    std::vector<double> plain, framed, bytes, capture, counts;
    std::vector<Sample> plainSamples, framedSamples;
    for (int i = 0; i < pairs; ++i) {
      for (int k = 0; k < 2; ++k) {
        const bool withFrames = (i + k) % 2 == 1;
        lumivane::RunTrace trace;
        std::optional<lumivane::FrameRecorder> frames;
        if (withFrames)
          frames =
              *lumivane::FrameRecorder::create((dir / "frames").string(), (dir / "amounts.json").string(), 6, &trace);
        const auto t =
            phasedRun(games->works[g], games->paths[g], (dir / "output").string(), &trace, frames ? &*frames : nullptr);
        if (!t) return 1;
        (withFrames ? framed : plain).push_back(t->wall);
        (withFrames ? framedSamples : plainSamples).push_back(*t);
        std::fprintf(stderr, "%s pair %d %s: %.1f ms wall\n", names[g], i, withFrames ? "frames   " : "no frames",
                     t->wall);
        if (!withFrames) continue;
        // To see where a frame's time goes: RUN_TIMING_TRACES=DIR keeps each
        // framed run's trace there.
        if (const char* keep = std::getenv("RUN_TIMING_TRACES")) {
          std::ofstream(std::string(keep) + "/" + std::to_string(g) + "-" + std::to_string(i) + ".json")
              << trace.json();
        }
        auto parsed = json::parseValueTree(trace.json());
        const auto& list = std::get<json::Value::Array>(std::get<json::Value::Object>(parsed->v).at("frames").v);
        counts.push_back(static_cast<double>(list.size()));
        for (const auto& f : list) {
          const auto& o = std::get<json::Value::Object>(f.v);
          if (std::get<std::string>(o.at("kind").v) == "final") continue;  // the screenshot itself
          bytes.push_back(std::stod(std::get<json::Number>(o.at("bytes").v).literal));
          capture.push_back(std::stod(std::get<json::Number>(o.at("captureMs").v).literal));
        }
      }
    }
    const double p = median(plain), f = median(framed);
    std::printf("%-16s %10.1f ms %10.1f ms   %+6.2f %%  %6.0f  %9.0f B  %10.1f\n", names[g], p, f, (f - p) / p * 100,
                median(counts), median(bytes), median(capture));
    printPhases({&plainSamples, &framedSamples});
  }
  std::printf("target: wall-time difference <= 5 %%\n");
  return 0;
}

// Threads that keep the machine busy while they live (RUN_TIMING_HOGS).
class Hogs {
 public:
  explicit Hogs(int n) {
    for (int i = 0; i < n; ++i) {
      threads_.emplace_back([this] {
        volatile unsigned long spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
      });
    }
  }
  ~Hogs() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// For each game, pairs of runs with a trace and frames, on the real clock
// and on the stepped one, in alternating order; then what a kept frame
// costs, and whether the stepped runs' frames agree byte for byte.
int clockCost(const std::filesystem::path& dir, int pairs, int onlyGame) {
  namespace json = platform::json;
  auto games = twoGames(dir);
  if (!games) return 1;
  const char* hogsText = std::getenv("RUN_TIMING_HOGS");
  const int hogCount = hogsText != nullptr ? std::atoi(hogsText) : 0;
  const Hogs hogs(hogCount);
  const char* names[] = {"fixture game", "engine game"};
  std::printf("pairs: %d per game (medians; one round of 6 events; desktop 1280x720; trace and frames; %d hogs)\n",
              pairs, hogCount);
  // Per kept frame: the wall time its captures took (until two agreed),
  // and the stepped run's extra wall time over the real one, per frame.
  std::printf(
      "                 real clock  stepped clock  ratio  frames  capture ms/frame  extra ms/frame  identical "
      "frames\n");
  for (int g = 0; g < 2; ++g) {
    if (onlyGame >= 0 && g != onlyGame) continue;
    std::vector<double> real, stepped, counts, capture;
    std::vector<std::vector<std::string>> digests;  // per stepped run, its frames' digests
    for (int i = 0; i < pairs; ++i) {
      for (int k = 0; k < 2; ++k) {
        const bool onStepped = (i + k) % 2 == 1;
        lumivane::RunTrace trace;
        auto frames =
            *lumivane::FrameRecorder::create((dir / "frames").string(), (dir / "amounts.json").string(), 6, &trace);
        std::optional<lumivane::PageClock> clock;
        if (onStepped) clock.emplace(platform::sha256Hex(games->paths[g]));
        const auto t = phasedRun(games->works[g], games->paths[g], (dir / "output").string(), &trace, &frames,
                                 clock ? &*clock : nullptr);
        if (!t) return 1;
        (onStepped ? stepped : real).push_back(t->wall);
        std::fprintf(stderr, "%s pair %d %s: %.1f ms wall\n", names[g], i, onStepped ? "stepped" : "real   ", t->wall);
        if (!onStepped) continue;
        auto parsed = json::parseValueTree(trace.json());
        const auto& list = std::get<json::Value::Array>(std::get<json::Value::Object>(parsed->v).at("frames").v);
        counts.push_back(static_cast<double>(list.size()));
        std::vector<std::string> run;
        for (const auto& f : list) {
          const auto& o = std::get<json::Value::Object>(f.v);
          run.push_back(std::get<std::string>(o.at("sha256").v));
          if (std::get<std::string>(o.at("kind").v) != "final") {
            capture.push_back(std::stod(std::get<json::Number>(o.at("captureMs").v).literal));
          }
        }
        digests.push_back(std::move(run));
      }
    }
    // A frame position counts as identical when every stepped run kept it
    // with the same bytes.
    std::size_t identical = 0;
    const std::size_t positions = digests.empty() ? 0 : digests.front().size();
    for (std::size_t p = 0; p < positions; ++p) {
      if (std::ranges::all_of(
              digests, [&](const auto& run) { return run.size() == positions && run[p] == digests.front()[p]; })) {
        ++identical;
      }
    }
    const double r = median(real), s = median(stepped), n = median(counts);
    std::printf("%-16s %8.1f ms  %10.1f ms  %5.2f  %6.0f  %12.1f  %12.1f  %zu of %zu in %zu runs\n", names[g], r, s,
                s / r, n, median(capture), (s - r) / n, identical, positions, digests.size());
  }
  std::printf("targets: engine game stepped <= 1.5x real; <= 150 ms of wall time per kept frame\n");
  return 0;
}

// The two games on the same round, in alternating order (fixture first,
// then engine first), so a machine that slows down weighs on both alike.
int compareGames(const std::filesystem::path& dir, int pairs) {
  auto g2 = twoGames(dir);
  if (!g2) return 1;
  const auto& games = g2->paths;
  const auto& works = g2->works;
  std::vector<Sample> samples[2];
  for (int i = 0; i < pairs; ++i) {
    for (int k = 0; k < 2; ++k) {
      const int g = (i + k) % 2;
      auto sample = phasedRun(works[g], games[g], (dir / "output").string());
      if (!sample) return 1;
      std::fprintf(stderr, "pair %d %s: %.1f ms wall\n", i, g == 0 ? "fixture" : "engine ", sample->wall);
      samples[g].push_back(*sample);
    }
  }
  std::printf("pairs: %d (medians; one round of 6 events; desktop 1280x720)\n", pairs);
  std::printf("                            fixture game  engine game\n");
  std::printf("  %-24s  %8.1f ms  %8.1f ms\n", "worker wall time", column(samples[0], &Sample::wall),
              column(samples[1], &Sample::wall));
  std::printf("  %-24s  %8.1f ms  %8.1f ms\n", "worker CPU (own threads)", column(samples[0], &Sample::cpu),
              column(samples[1], &Sample::cpu));
  printPhases({&samples[0], &samples[1]});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool costOfTrace = argc > 1 && std::string(argv[1]) == "--trace-cost";
  const bool games = argc > 1 && std::string(argv[1]) == "--games";
  const bool costOfFrames = argc > 1 && std::string(argv[1]) == "--frames-cost";
  const bool costOfClock = argc > 1 && std::string(argv[1]) == "--clock-cost";
  if (costOfTrace || games || costOfFrames || costOfClock) ++argv, --argc;
  const int runs = argc > 1 ? std::atoi(argv[1]) : costOfClock ? 10 : 5;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("lumivane-run-timing-" + std::to_string(::getpid()));
  fs::create_directories(dir / "output");
  std::ofstream(dir / "book.json") << roundfixture::bookText(kEvents);
  if (games || costOfFrames || costOfClock) {
    // After the pairs, "fixture" or "engine" measures that game alone.
    const std::string only = argc > 2 ? argv[2] : "";
    const int onlyGame = only == "fixture" ? 0 : only == "engine" ? 1 : -1;
    const int status = costOfClock    ? clockCost(dir, runs, onlyGame)
                       : costOfFrames ? framesCost(dir, runs, onlyGame)
                                      : compareGames(dir, runs);
    fs::remove_all(dir);
    return status;
  }

  const std::string frontend = std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/game";
  auto work = workFor(frontend, (dir / "book.json").string());
  if (!work) {
    std::fprintf(stderr, "work order: %s\n", work.error().text().c_str());
    return 1;
  }

  if (costOfTrace) {
    const int status = traceCost(*work, frontend, (dir / "output").string(), runs, argc > 2 ? argv[2] : nullptr);
    fs::remove_all(dir);
    return status;
  }

  std::vector<Sample> samples;
  std::vector<double> floors;
  for (int i = 0; i < runs; ++i) {
    floors.push_back(floorRun());
    auto sample = phasedRun(*work, frontend, (dir / "output").string());
    if (!sample) return 1;
    samples.push_back(*sample);
  }
  fs::remove_all(dir);

  const double floor = median(floors);
  std::printf("runs: %d (medians)\n", runs);
  std::printf("worker wall time            %8.1f ms (includes browser shutdown)\n", column(samples, &Sample::wall));
  std::printf("worker CPU (own threads)    %8.1f ms   target <= 150 ms\n", column(samples, &Sample::cpu));
  std::printf("floor (blank page + shot)   %8.1f ms\n", floor);
  std::printf("target wall                 %8.1f ms   (floor + %.0f ms presentation + 400 ms)\n",
              floor + kPresentationMs + 400, kPresentationMs);
  printPhases({&samples});
  return 0;
}
