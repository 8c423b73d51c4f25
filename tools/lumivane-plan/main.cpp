// lumivane-plan: from a release's book libraries to the work orders that
// cover them. All the work is in the plan library; this file only turns
// options into a request. Exit status 0 when the plan is written and every
// line was well-formed, 1 when it is written but some line was malformed
// (a release with a broken book must not pass quietly), 2 on a refusal.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "command_line.hpp"
#include "lumivane/plan/planner.hpp"
#include "lumivane/plan/stage.hpp"
#include "lumivane/report/order_names.hpp"

namespace {

constexpr int kMalformed = 1;
constexpr int kRefused = 2;
constexpr const char* kProgram = "lumivane-plan";

void report(const std::string& text, const char* kind) {
  std::fprintf(stderr, "%s: %s%s\n", kProgram, kind, text.c_str());
}

// The plan's orders in its own order, each named as lumivane-run and
// lumivane-report name it, so index.json and the gathered report agree.
std::vector<lumivane::plan::OrderToStage> ordersOf(const lumivane::plan::Plan& plan, const std::string& outDir) {
  std::vector<std::string> paths;
  for (const auto& book : plan.books) {
    for (const auto& order : book.orders) paths.push_back(outDir + "/" + order);
  }
  const auto names = lumivane::report::orderNames(paths);
  std::vector<lumivane::plan::OrderToStage> out;
  for (std::size_t i = 0; i < paths.size(); ++i) out.push_back({names[i], paths[i]});
  return out;
}

// Everything the command line says, in one place, before anything is read.
struct Options {
  std::string releasePath, outDir, stageDir;
  lumivane::plan::PlanOptions plan;
};

// The options, or the exit status when there is nothing more to do.
std::variant<Options, int> parseOptions(int argc, char** argv) {
  CLI::App app{
      "Plans the browser QA of a release: reads every book of each mode's library (JSON Lines, plain or zstd), "
      "chooses books that cover every event type, the extremes, each payout tier and a seeded random sample, "
      "and writes one work order per chosen book and profile to OUT/orders/ and the reasons and figures to "
      "OUT/plan.json. Then: lumivane-run --frontend FRONTEND OUT/orders/*.json. With --stage, the same orders "
      "also staged for a cluster's Indexed Job.\n"
      "Documentation: README.md (\"Planning a release\"), docs/book.md (books, libraries and the inputs of a "
      "release).",
      kProgram};
  Options o;
  app.add_option("--release", o.releasePath,
                 "Release file: a JSON object with inputs, modes (mode, variant, costX100, books, weights), "
                 "profiles, frontend, entry and timeoutMs; paths relative to it")
      ->required();
  app.add_option("--out", o.outDir, "Folder for plan.json and orders/ (orders/ must be empty or new)")->required();
  app.add_option("--stage", o.stageDir,
                 "Also stage the orders for a cluster's Indexed Job: STAGE/orders/I/work.json for I = 0..N-1, one "
                 "STAGE/frontend/ that they share (hard links where the file system allows) and STAGE/index.json "
                 "(each index's order name and work digest); a new or empty folder apart from OUT and the front end");
  app.add_option("--sample", o.plan.sample, "Further rounds drawn at random per mode, by weight when given")
      ->capture_default_str();
  app.add_option("--seed", o.plan.seed, "Seed of the draw: the same inputs and seed give the same plan")
      ->capture_default_str();
  app.add_option("--tiers-x100", o.plan.tiersX100,
                 "Payout tier boundaries in hundredths of the bet's cost, ascending (default 100,500,2000,10000: "
                 "0, under 1x, 1x to 5x, 5x to 20x, 20x to 100x, 100x and over)")
      ->delimiter(',')
      ->allow_extra_args(false);

  if (auto end = lumivane::tooloptions::parseCommandLine(app, argc, argv, kRefused)) return *end;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumivane::plan;
  auto parsed = parseOptions(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Options& opts = std::get<Options>(parsed);
  const std::string &releasePath = opts.releasePath, &outDir = opts.outDir, &stageDir = opts.stageDir;
  auto release = readRelease(releasePath);
  if (!release) {
    report(release.error().text(), "");
    return kRefused;
  }
  const std::string frontendDir = release->resolve(release->frontend);
  // Refused before the plan is written, like every other input.
  std::optional<StageDir> stage;
  if (!stageDir.empty()) {
    auto opened = StageDir::open(stageDir, {outDir, frontendDir});
    if (!opened) {
      report(opened.error().text(), "");
      return kRefused;
    }
    stage.emplace(std::move(*opened));
  }
  auto planned = makePlan(*release, opts.plan, outDir);
  if (!planned) {
    report(planned.error().text(), "");
    return kRefused;
  }
  for (const auto& w : planned->warnings) report(w, "warning: ");
  std::fputs(planned->summary.c_str(), stdout);
  if (stage) {
    auto staged = stage->write(frontendDir, planned->frontend, ordersOf(planned->plan, outDir));
    if (!staged) {
      report(staged.error().text(), "");
      return kRefused;
    }
    std::printf("%s: %zu orders staged in %s, the front end once (%zu files hard-linked, %zu copied)\n", kProgram,
                staged->index.orders.size(), stage->path().c_str(), staged->linked, staged->copied);
  }
  return planned->plan.malformedTotal > 0 ? kMalformed : 0;
}
