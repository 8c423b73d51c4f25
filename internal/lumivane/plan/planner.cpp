/*
 * Turns a release into work orders and a plan.json that says why each book was chosen. makePlan
 * goes through the modes in order: scanMode streams a mode's library into a ModeScan, the scan's
 * picks become one order per profile, and the mode's figures and coverage are added to the plan.
 * Bad lines are collected in one Faults shared by the modes and do not stop the run, while a
 * failed open, join or write returns at once. plan.json is written after the last order, since it
 * names them all.
 */
#include "lumivane/plan/planner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "lumivane/plan/book_reader.hpp"
#include "lumivane/plan/line_source.hpp"
#include "lumivane/plan/mode_scan.hpp"
#include "lumivane/plan/plan_text.hpp"
#include "lumivane/plan/weights.hpp"
#include "lumivane/workorder/workorder_build.hpp"
#include "platform/file_name.hpp"
#include "platform/files.hpp"
#include "releaseqa/artifact_json.hpp"
#include "releaseqa/book_reading.hpp"

namespace lumivane::plan {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOrdersFolder = "orders";
constexpr std::string_view kPlanFile = "plan.json";
constexpr std::string_view kBookSize = "book size";
constexpr std::string_view kOrdersNotEmpty = "already holds files; plan into an empty or new folder";

// Collects the faults of every file: the first MaxReportedFaults in full,
// all of them counted.
struct Faults {
  // Filled mode by mode, so a first library with many bad lines can use up the room, and later
  // modes then show in the total alone.
  std::vector<MalformedLine> list;
  std::int64_t total = 0;
  void add(Fault f) {
    ++total;
    if (list.size() < MaxReportedFaults) {
      list.push_back({std::move(f.file), static_cast<std::int64_t>(f.line), std::move(f.reason)});
    }
  }
};

// File names are for people: mode, variant, book id and profile, with
// every byte a file name should not hold made an underscore.
std::string fileSafe(std::string_view text) { return platform::fileNameSafe(text); }

// create_directories also succeeds on a folder that is already there, so emptiness is asked
// separately; otherwise orders of an earlier plan would mix with the new ones.
Result<void> makeFolder(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return platform::fail(Error(path + ": " + ec.message()));
  if (!fs::is_empty(path, ec) || ec) return platform::fail(Error(path + " " + std::string(kOrdersNotEmpty)));
  return {};
}

// Books are read on every core there is (two at least, since cutting the
// text takes a share of one), a few at most: the selection after them is
// cheap, so more readers than cores only add blocks in flight.
BookReaderOptions readerOptions() {
  BookReaderOptions o;
  // hardware_concurrency may give 0 when the count is unknown, and the clamp covers that too: 0
  // becomes 2, 4 stays 4, 64 becomes 8.
  o.readers = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  return o;
}

// Counts bad lines twice on purpose: `malformed` is this mode's own number, `faults` gathers them
// over all modes.
Result<ModeScan> scanMode(const Release& release, const ModeSpec& modeSpec, const PlanOptions& options,
                          std::uint64_t stream, Faults& faults, std::int64_t& malformed) {
  ScanOptions so;
  so.costX100 = static_cast<std::int64_t>(releaseqa::integer(modeSpec.costX100, true).value_or(1));
  so.tiersX100 = options.tiersX100;
  so.sample = options.sample;
  so.seed = options.seed;
  // The mode's position in the release. ModeScan mixes it with the seed, so moving a mode to
  // another position changes its random sample.
  so.stream = stream;
  so.weighted = !modeSpec.weights.empty();
  ModeScan scan(so);

  // Used for oversized lines, reading faults and the weights join alike, so the mode's count and
  // the shared total grow together.
  const FaultSink sink = [&](Fault f) {
    ++malformed;
    faults.add(std::move(f));
  };
  LV_ASSIGN_OR_RETURN(auto source, LineSource::open(release.resolve(modeSpec.books), releaseqa::MaxBookBytes));
  std::optional<WeightsJoin> weights;
  if (so.weighted) {
    // The macro declares `w` inside this block, so the join is moved to the optional that lives on
    // through the loop.
    LV_ASSIGN_OR_RETURN(auto w, WeightsJoin::open(release.resolve(modeSpec.weights), modeSpec.weights));
    weights.emplace(std::move(w));
  }
  BookReader books(std::move(source), readerOptions());
  // ModeScan::add copies what it keeps of a line, so nothing in the scan points into the reader
  // when the next line is asked for.
  for (;;) {
    LV_ASSIGN_OR_RETURN(const BookLine* line, books.next());
    if (line == nullptr) break;
    if (line->oversized) {
      sink({modeSpec.books, line->number, releaseqa::invalid(kBookSize).text()});
      continue;
    }
    if (line->fault) {
      sink({modeSpec.books, line->number, line->fault->text()});
      continue;
    }
    std::uint64_t weight = 0;
    if (weights) {
      LV_ASSIGN_OR_RETURN(auto w, weights->weightOf(line->id, line->payoutX100, modeSpec.books, line->number, sink));
      // No weight leaves the book out of every figure. A weight of 0 is different: the book is
      // still added and other rules may pick it, but the sample cannot draw it.
      if (!w) continue;
      weight = *w;
    }
    scan.add(line->number, line->text, line->id, line->payoutX100, line->types, weight);
  }
  // finish gets the sink as well, so the fault counts are final only after this call.
  if (weights) LV_TRY(weights->finish(sink));
  return scan;
}

}  // namespace

std::string encodePlan(const Plan& plan) {
  std::string out = json::writeRecord(plan, json::AbsentList::Null);
  out.push_back('\n');
  return out;
}

Result<Planned> makePlan(const Release& release, const PlanOptions& options, const std::string& outDir) {
  LV_TRY(checkTiers(options.tiersX100));
  // The front end is listed first: a wrong folder should not wait for a
  // library of gigabytes to be read.
  LV_ASSIGN_OR_RETURN(const auto frontend,
                      workorder::prepareFrontend(release.resolve(release.frontend), release.entry, {}));
  // Made only once the tiers and the front end have passed, so those refusals leave the output
  // folder untouched.
  const std::string ordersDir = outDir + "/" + std::string(kOrdersFolder);
  LV_TRY(makeFolder(ordersDir));

  Planned out;
  out.frontend = frontend.manifest;
  Plan& plan = out.plan;
  // As text, since a seed may use all 64 bits, more than a JSON number read as a double holds
  // exactly.
  plan.seed = std::to_string(options.seed);
  plan.sample = static_cast<std::int64_t>(options.sample);
  plan.tiersX100 = options.tiersX100;
  for (const auto& p : release.profiles) plan.profiles.push_back(p.name);
  Faults faults;
  // Both sets span the modes: the orders of all modes share one folder, and a warning is reported
  // once for the whole run.
  std::set<std::string> warned, names;
  std::size_t orders = 0, chosen = 0;

  for (std::size_t m = 0; m < release.modes.size(); ++m) {
    const ModeSpec& modeSpec = release.modes[m];
    std::int64_t malformed = 0;
    LV_ASSIGN_OR_RETURN(const auto scan, scanMode(release, modeSpec, options, m, faults, malformed));
    const auto picks = scan.choose();
    ModeLibrary library = libraryOf(modeSpec, scan, malformed);
    ModeCoverage coverage{modeSpec.mode, modeSpec.variant};
    coverage.eventTypes = static_cast<std::int64_t>(library.eventTypes.size());
    std::set<std::string> typesCovered, tiersCovered;
    for (const auto& t : library.tiers) {
      // Tiers without a book in the library are left out, so they do not look like gaps in the
      // coverage.
      if (t.books > 0) coverage.tiers.push_back(t.tier);
    }
    const auto tierName = tierNames(options.tiersX100);

    for (const Pick& p : picks) {
      const Candidate& b = *p.book;
      PlannedBook pb{modeSpec.mode,
                     modeSpec.variant,
                     std::to_string(b.id),
                     static_cast<std::int64_t>(b.line),
                     std::to_string(b.payoutX100),
                     b.events};
      for (const std::uint32_t t : b.types) {
        pb.eventTypes.push_back(scan.typeName(t));
        typesCovered.insert(scan.typeName(t));
      }
      // The ids ascend by first appearance in the library, not by name, so the names need a sort
      // of their own.
      std::sort(pb.eventTypes.begin(), pb.eventTypes.end());
      // With the default tiers, a payout of 250 at a cost of 100 is 2.5 times the cost, which
      // falls in "1x to 5x".
      tiersCovered.insert(tierName[tierOf(b.payoutX100, scan.options().costX100, options.tiersX100)]);
      if (!modeSpec.weights.empty()) pb.weight = std::to_string(b.weight);
      pb.reasons = p.reasons;

      std::string stem = fileSafe(modeSpec.mode) + (modeSpec.variant.empty() ? "" : "-" + fileSafe(modeSpec.variant)) +
                         "-book" + std::to_string(b.id);
      // Two lines with one id (a library without weights may hold them)
      // still get an order each.
      if (names.contains(stem + "-" + fileSafe(release.profiles.front().name)))
        stem += "-line" + std::to_string(b.line);
      for (const auto& profile : release.profiles) {
        const std::string name = stem + "-" + fileSafe(profile.name) + ".json";
        names.insert(stem + "-" + fileSafe(profile.name));
        workorder::StatedScenario stated{
            release.inputs, {modeSpec.mode, modeSpec.variant, pb.bookId, modeSpec.costX100}, profile};
        // The order is built from the bytes the scan kept, so the library is not opened a second
        // time.
        LV_ASSIGN_OR_RETURN(auto built,
                            workorder::buildWorkOn(frontend, modeSpec.books + " line " + std::to_string(b.line), b.raw,
                                                   stated, release.timeoutMs));
        for (auto& w : built.warnings) {
          if (warned.insert(w).second) out.warnings.push_back(w);
        }
        LV_TRY(workorder::writeWork(ordersDir + "/" + name, built.work));
        // Relative to the plan's own folder, so the output can be moved as a whole.
        pb.orders.push_back(std::string(kOrdersFolder) + "/" + name);
        ++orders;
      }
      plan.books.push_back(std::move(pb));
    }
    // Goes by the library's tier list, not the set, to keep the tiers in order: sorted as text,
    // "100x and over" would come before "1x to 5x".
    for (const auto& t : coverage.tiers) {
      if (tiersCovered.contains(t)) coverage.tiersCovered.push_back(t);
    }
    coverage.eventTypesCovered = static_cast<std::int64_t>(typesCovered.size());
    coverage.books = static_cast<std::int64_t>(picks.size());
    coverage.orders = static_cast<std::int64_t>(picks.size() * release.profiles.size());
    chosen += picks.size();
    // Has to come before the two moves below, which take the contents of both records.
    out.summary += summaryLine(library, coverage);
    plan.coverage.push_back(std::move(coverage));
    plan.library.push_back(std::move(library));
  }
  plan.malformed = std::move(faults.list);
  plan.malformedTotal = faults.total;
  const std::string planPath = outDir + "/" + std::string(kPlanFile);
  if (auto ok = platform::writeFilePrivate(planPath, encodePlan(plan)); !ok) {
    return platform::fail(Error("output " + planPath + ": " + ok.error().text()));
  }
  std::string head = "lumivane-plan: " + std::to_string(chosen) + " books chosen in " +
                     std::to_string(release.modes.size()) + " modes, " + std::to_string(orders) + " work orders in " +
                     ordersDir + "\n";
  // The head needs totals known only after the last mode, so it is put in front of the mode lines
  // here.
  out.summary.insert(0, head);
  if (faults.total > 0) {
    out.summary += "malformed: " + std::to_string(faults.total) + " lines (listed in " + planPath + ")\n";
  }
  return out;
}

}  // namespace lumivane::plan
