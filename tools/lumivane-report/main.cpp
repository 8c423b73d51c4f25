// lumivane-report: gathers the outcomes of a release run on many machines
// (lumivane-run reports from CI shards, a job's results/<index>/ folders,
// single job outputs) into one report and one release verdict. Exit status
// 0 when every known order has a bound outcome, all of them pass and none is
// unbound; 1 otherwise; 2 when an input is refused.
#include <malloc.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "baseline_options.hpp"
#include "command_line.hpp"
#include "lumivane/gather/gather.hpp"
#include "lumivane/supervise/default_jobs.hpp"

namespace {

constexpr const char* kProgram = "lumivane-report";
constexpr int kRefused = 2;
// The largest threshold the allocator accepts; frames decode to far less.
constexpr int kLargeBuffers = 32 << 20;

int refuse(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  return kRefused;
}

struct Options {
  std::string out, plan;
  std::vector<std::string> orders, outcomes, trust;
  lumivane::visual::BaselineSettings baseline;
};

std::variant<Options, int> parseOptions(int argc, char** argv) {
  CLI::App app{
      "Gathers the outcomes of a release's work orders, run on CI shards or a cluster's job, into one report: "
      "each outcome bound to its order by its run record's work digest alone, judged as lumivane-run judges "
      "it, and the release verdict (planned, ran, passed, failed, missing, flaky, duplicate, unbound) in "
      "summary.json, index.html and junit.xml; failed.txt lists the work orders to run again, a line each, and "
      "failed.nul the same paths NUL-ended, which lumivane-run --rerun DIR runs again. Exit status 0 "
      "when every known order has a bound outcome, all of them pass and none is unbound; 1 otherwise; 2 when "
      "an input is refused.\n"
      "Documentation: README.md (\"Gathering a release\").",
      kProgram};
  Options o;
  app.add_option("outcomes", o.outcomes,
                 "Folders holding outcomes: lumivane-run reports, job results trees, single job outputs")
      ->required();
  app.add_option("--out", o.out, "Report directory")->required();
  app.add_option("--plan", o.plan, "Plan folder (plan.json and its orders/), as lumivane-plan wrote it");
  app.add_option("--orders", o.orders,
                 "Work orders: a file, or a folder whose *.json and */work.json are work orders (repeatable)")
      ->allow_extra_args(false);
  app.add_option("--trust", o.trust,
                 "Ed25519 public key (PEM) whose signed outcomes are accepted (repeatable); with any, an outcome "
                 "whose run.json.sig no trusted key made for its run.json's bytes is unbound")
      ->allow_extra_args(false);
  lumivane::tooloptions::addBaselineOptions(
      app, o.baseline,
      {"Baseline directory: compare each outcome's frames with the images approved for its game, mode, "
       "variant, book and profile (check visual.baseline; a missing baseline fails it)",
       "With --baseline: approve the frames of every outcome whose other checks all pass"});
  if (auto end = lumivane::tooloptions::parseCommandLine(app, argc, argv, kRefused)) return *end;
  if (o.plan.empty() && o.orders.empty()) return refuse("no orders: give --plan or --orders");
  if (auto b = lumivane::tooloptions::checkBaselineOptions(o.baseline); !b) return refuse(b.error().text());
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  // Each judged frame decodes to a few megabytes: by default the allocator
  // maps and unmaps every such buffer, and the pages are faulted in and
  // zeroed again for each frame of thousands of outcomes. Kept instead, they
  // are reused; the peak stays what the judging threads hold at once.
  ::mallopt(M_MMAP_THRESHOLD, kLargeBuffers);
  ::mallopt(M_TRIM_THRESHOLD, kLargeBuffers);
  auto parsed = parseOptions(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  Options& opts = std::get<Options>(parsed);

  std::optional<lumivane::plan::Plan> plan;
  if (!opts.plan.empty()) {
    auto read = lumivane::gather::readPlan(opts.plan);
    if (!read) return refuse("plan: " + read.error().text());
    plan = std::move(*read);
  }
  std::optional<lumivane::sign::TrustedKeys> trust;
  if (!opts.trust.empty()) {
    auto read = lumivane::sign::TrustedKeys::readFiles(opts.trust);
    if (!read) return refuse("--trust " + read.error().text());
    trust = std::move(*read);
  }
  auto orders = lumivane::gather::knownOrders(plan ? &*plan : nullptr, opts.plan, opts.orders);
  if (!orders) return refuse("orders: " + orders.error().text());
  // Judging is reading files and decoding PNGs: one outcome per usable core.
  const std::size_t threads = lumivane::supervise::defaultJobs().cores;
  auto release =
      lumivane::gather::gatherRelease({opts.out, std::move(*orders), plan ? &*plan : nullptr, opts.plan,
                                       std::move(opts.outcomes), opts.baseline, threads, trust ? &*trust : nullptr});
  if (!release) return refuse(release.error().text());
  const auto& r = *release;
  for (const auto& u : r.unbound) std::fprintf(stderr, "%s: unbound %s: %s\n", kProgram, u.path.c_str(), u.why.c_str());
  std::fprintf(stderr, "%s: %s; report in %s/index.html\n", kProgram, lumivane::report::tallySentence(r).c_str(),
               opts.out.c_str());
  return static_cast<int>(r.exit);
}
