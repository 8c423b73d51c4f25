// lumivane-run: runs many work orders on a developer's machine or in CI,
// each in its own process with its own browser and origin, and writes a
// report (summary.json, junit.xml, index.html and each order's files).
// Exit status 0 when every order passes, 1 when one does not, 2 when a run
// could not complete or an input is refused.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "baseline_options.hpp"
#include "batch_runner.hpp"
#include "command_line.hpp"
#include "lumivane/plan/stage.hpp"
#include "lumivane/report/failed_list.hpp"
#include "lumivane/report/order_names.hpp"
#include "lumivane/report/order_page.hpp"
#include "lumivane/report/report_files.hpp"
#include "lumivane/sign/run_signature.hpp"
#include "lumivane/supervise/default_jobs.hpp"
#include "order_child.hpp"
#include "platform/context.hpp"
#include "platform/files.hpp"
#include "shard.hpp"

namespace {

using namespace lumivane::runcmd;
using lumivane::tooloptions::baselineFromOperands;
using lumivane::tooloptions::baselineOperands;

constexpr const char* kProgram = "lumivane-run";
constexpr int kChildOperands = 4;
constexpr int kInheritedStderr = 3;
// A failed.nul of a release of a hundred thousand orders is a few megabytes.
constexpr std::size_t kFailedListCap = std::size_t{64} << 20;

// Returns the exit status as well as printing, so that main can leave with a single return
// statement.
int refuse(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  return kExitIncomplete;
}

// Finds the program to start again for each order, independent of the working directory and PATH.
// Returns "" on failure.
std::string selfExecutable() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink neither ends the text with a null nor reports that it cut it short. A result that
  // fills the buffer may be incomplete, so it counts as a failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return "";
  path.resize(static_cast<std::size_t>(n));
  return path;
}

// Keeps the slash when it cuts off the file name: "games/a/work.json" with "frontend" gives
// "games/a/frontend". A path without a slash gives the bare name, relative to the working
// directory.
std::string besideWorkOrder(const std::string& work, const char* name) {
  const auto slash = work.rfind('/');
  return slash == std::string::npos ? std::string(name) : work.substr(0, slash + 1) + name;
}

// The one-order mode the batch starts itself in; the parent passes the file
// that becomes standard error as descriptor 3.
int childMain(int argc, char** argv) {
  if (argc < 2 + kChildOperands) return kExitIncomplete;
  auto baseline = baselineFromOperands(std::vector<std::string>(argv + 2 + kChildOperands, argv + argc));
  if (!baseline) return kExitIncomplete;
  if (::fcntl(kInheritedStderr, F_GETFD) != -1) {
    ::dup2(kInheritedStderr, STDERR_FILENO);
    ::close(kInheritedStderr);
  }
  ChildJob job{argv[2], argv[3], argv[4], argv[5], std::move(*baseline)};
  job.steppedClock = std::string_view(argv[1]) == kChildMode;
  job.webkit = std::string_view(argv[1]) == kChildModeWebKit;
  return runChild(job);
}

// Everything the command line says, checked as a whole before anything
// touches the disk.
struct Options {
  std::vector<std::string> works;
  std::string rerun;  // a report whose failed.nul adds its orders
  std::string frontend, browser = "/usr/bin/chromium", report = "lumivane-report";
  std::size_t jobs = 0;  // not given: chosen from the usable cores
  Shard shard;
  lumivane::visual::BaselineSettings baseline;
  bool realClock = false;
  bool webkit = false;
  std::string signKey;
};

// The options, or the exit status when there is nothing to run (help, or a
// refusal already said on standard error).
std::variant<Options, int> parseOptions(int argc, char** argv) {
  CLI::App app{
      "Runs browser QA work orders, each in its own process with its own browser and origin, and writes a "
      "report: summary.json (with the release verdict, as lumivane-report gives it), junit.xml, index.html, "
      "failed.txt and failed.nul (the work orders that did not pass, to run again) and per order index.html, "
      "result.json, screenshot.png, frames/, amounts.json, trace.json, run.json and verdict.json. Exit status 0 when "
      "every order passes, 1 when one does not, 2 when a run could not "
      "complete or an input is refused.\n"
      "Documentation: README.md (\"Running many work orders\", \"Approved baselines\"), docs/adapter.md (the "
      "traps a report shows).",
      kProgram};
  Options o;
  std::string shardText;
  // Not required by the parser: --rerun may give every order, and an empty
  // list of orders to rerun is a batch with nothing to do, not a mistake.
  app.add_option("work", o.works, "Work orders (work.json files)");
  app.add_option("--rerun", o.rerun,
                 "Report directory (lumivane-run's or lumivane-report's): also run the orders its failed.nul lists, "
                 "the ones that did not pass; when it lists none and no work order is given, say so and exit 0");
  app.add_option("--frontend", o.frontend,
                 "Front-end directory for every order (default: frontend/ beside each work order)");
  app.add_option("--browser", o.browser, "Chromium executable")->capture_default_str();
  app.add_option("--jobs", o.jobs,
                 "Orders run at once, each with its own browser (default: a half more than the cores this process "
                 "may use, from its CPU affinity and cgroup quota; said on standard error)")
      ->check(CLI::Range(std::size_t{1}, std::size_t{64}));
  app.add_option("--shard", shardText,
                 "I/N: run only every N-th order starting from the I-th, I counted from 0 (0/2 and 1/2 split a "
                 "batch between two CI jobs)");
  app.add_option("--report", o.report, "Report directory")->capture_default_str();
  lumivane::tooloptions::addBaselineOptions(
      app, o.baseline,
      {"Baseline directory: compare each order's frames with the images approved for its game, mode, "
       "variant, book and profile (check visual.baseline; a missing baseline fails it)",
       "With --baseline: approve the frames of every order whose other checks all pass (never of a failing "
       "one), writing the images and baseline.json"});
  std::string clock = "stepped";
  auto* clockOption =
      app.add_option("--clock", clock,
                     "stepped: the page's time advances only as the run steps it, so every frame is exact and the "
                     "same build gives the same pixels on any machine; real: the page keeps the real clock, and only "
                     "the frames that stand still are compared")
          ->check(CLI::IsMember({"stepped", "real"}))
          ->capture_default_str();
  std::string engine = "chromium";
  app.add_option("--engine", engine,
                 "chromium, or webkit: WebKit (Linux), WebKitGTK under a private display, with the same order, "
                 "origin, adapter protocol and judgement; its page keeps the real clock and its baselines are kept "
                 "apart from Chromium's")
      ->capture_default_str();
  app.add_option("--sign-key", o.signKey,
                 "Ed25519 private key (PEM): sign each order's run.json into run.json.sig, for lumivane-report "
                 "--trust");
  if (auto end = lumivane::tooloptions::parseCommandLine(app, argc, argv, kExitIncomplete)) return *end;
  if (!shardText.empty()) {
    auto s = parseShard(shardText);
    if (!s) return refuse(s.error().text());
    o.shard = *s;
  }
  if (auto b = lumivane::tooloptions::checkBaselineOptions(o.baseline); !b) return refuse(b.error().text());
  if (o.works.empty() && o.rerun.empty()) return refuse("work is required (work orders, or --rerun REPORT)");
  if (engine != "chromium" && engine != "webkit") {
    return refuse("--engine " + engine + ": no such engine (chromium or webkit)");
  }
  o.webkit = engine == "webkit";
  if (o.webkit && clockOption->count() > 0 && clock == "stepped") {
    return refuse("--engine webkit: the stepped clock is not available in WebKit yet (use --clock real)");
  }
  o.realClock = clock == "real" || o.webkit;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::string_view(argv[1]) == kChildMode || std::string_view(argv[1]) == kChildModeRealClock ||
                    std::string_view(argv[1]) == kChildModeWebKit)) {
    return childMain(argc, argv);
  }

  auto parsed = parseOptions(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  Options& opts = std::get<Options>(parsed);
  if (!opts.rerun.empty()) {
    const std::string listed = opts.rerun + "/" + kFailedNul;
    auto text = platform::readFileCapped(listed, kFailedListCap);
    if (!text) return refuse("--rerun " + listed + ": " + text.error().text());
    auto paths = readFailedNul(*text);
    if (!paths) return refuse("--rerun " + listed + ": " + paths.error().text());
    if (paths->empty() && opts.works.empty()) {
      std::fprintf(stderr, "%s: nothing to rerun: %s lists no work orders (every order passed)\n", kProgram,
                   listed.c_str());
      return 0;
    }
    opts.works.insert(opts.works.end(), paths->begin(), paths->end());
  }
  const std::vector<std::string> selected = shardOrders(opts.works, opts.shard);
  const std::string self = selfExecutable();
  if (self.empty()) return refuse("cannot find this program's own executable");

  // Read before the report is touched: a key that cannot sign refuses the
  // batch rather than leaving unsigned outcomes where signed ones are due.
  std::optional<lumivane::sign::SigningKey> signingKey;
  if (!opts.signKey.empty()) {
    auto read = lumivane::sign::SigningKey::readFile(opts.signKey);
    if (!read) return refuse("--sign-key " + read.error().text());
    signingKey = std::move(*read);
  }

  // Staged orders all sit in files named work.json; their stage's index
  // names them as the plan did.
  const std::vector<std::string> names = orderNames(selected, lumivane::plan::stagedOrderNames(selected));
  if (auto p = prepareReport(opts.report, names); !p) return refuse("report " + p.error().text());
  std::vector<OrderJob> jobsList;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    jobsList.push_back({names[i], selected[i],
                        opts.frontend.empty() ? besideWorkOrder(selected[i], "frontend") : opts.frontend,
                        orderDir(opts.report, names[i])});
  }

  std::size_t jobs = opts.jobs;
  if (jobs == 0) {
    const lumivane::supervise::JobsChoice choice = lumivane::supervise::defaultJobs();
    jobs = choice.jobs;
    std::fprintf(stderr, "%s: --jobs %zu: %s\n", kProgram, jobs, choice.why.c_str());
  }

  const platform::Context root = platform::signalContext(platform::Context::background());
  BatchProgress progress(stderr, jobsList.size(), ::isatty(STDERR_FILENO) == 1);
  const auto start = platform::Clock::now();
  auto outcomes = runBatch(
      root, jobsList,
      BatchSettings{self, opts.browser, jobs, baselineOperands(opts.baseline), opts.realClock, opts.webkit}, progress);
  progress.close();
  // The children wrote the run records; the key stays in this process,
  // away from the browsers.
  for (const auto& job : jobsList) {
    if (auto s = lumivane::sign::signRunRecordIn(job.orderDir, signingKey ? &*signingKey : nullptr); !s) {
      return refuse("run.json.sig: " + s.error().text());
    }
  }
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(platform::Clock::now() - start).count();
  const Summary summary = summarize(std::move(outcomes), wall);

  // The batch is a release of the orders it was given, judged as one
  // gathered from many machines is; its exit status stays its own, which
  // tells a run that could not complete from a failing one.
  ReleaseVerdict release{.planned = static_cast<std::int64_t>(summary.orders.size())};
  for (const auto& o : summary.orders) {
    if (auto w = writeOrderPage(orderDir(opts.report, o.name), o); !w) return refuse("report " + w.error().text());
    countOrder(release, o.name, o.error == kNotRun ? std::vector<std::string>{} : std::vector{o.verdict});
  }
  release.exit = releaseExit(release);
  if (auto w = writeReport(opts.report, summary, &release); !w) return refuse("report " + w.error().text());
  std::fprintf(stderr, "%s: %s; report in %s/index.html\n", kProgram, tallySentence(release).c_str(),
               opts.report.c_str());
  return static_cast<int>(summary.exit);
}
