#include "lumivane/gather/gather.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/gather/coverage.hpp"
#include "lumivane/gather/judge_outcome.hpp"
#include "lumivane/gather/kept_once.hpp"
#include "lumivane/gather/outcome_copy.hpp"
#include "lumivane/gather/outcome_folders.hpp"
#include "lumivane/gather/parallel_each.hpp"
#include "lumivane/report/order_page.hpp"
#include "lumivane/report/report_files.hpp"
#include "lumivane/sign/run_signature.hpp"
#include "lumivane/verdict/run_record.hpp"
#include "platform/files.hpp"

namespace lumivane::gather {

namespace {

constexpr const char* kNoOutcome = "missing: no gathered outcome is bound to this order";
constexpr const char* kLinkedOutcome = "a symbolic link: an outcome is read only from a folder of its own";

// The gathering's own folder, in the report but beside orders/, never among
// the orders' folders: no order's name can reach it. Removed however the
// gathering ends.
constexpr const char* kStagingPrefix = ".gathering-";
// Inside it, the pictures the report keeps by their bytes.
constexpr const char* kPool = "by-content";

constexpr const char* kRecordChanged = ": changed while the outcome was gathered";

// An outcome bound to its order, and the folder it is judged in.
struct Bound {
  std::string folder;
  std::size_t order = 0;
  std::string staged;
  std::string record;  // the run record's bytes it was bound (and trusted) by
};

struct Judged {
  std::string staged;  // its copy, until it moves to its place
  JudgedOutcome judged;
};

platform::Result<void> makeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return {};
  return platform::fail(path + ": " + platform::systemError(errno).text());
}

platform::Result<void> moveTo(const std::string& from, const std::string& to) {
  platform::removeAll(to);
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return platform::fail(to + ": " + platform::systemError(errno).text());
}

// What a gathering that was killed left staged: copies of outcomes, which
// may be gigabytes, and which nothing else would ever remove.
void removeStaleStaging(const std::string& report) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(report, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(kStagingPrefix)) platform::removeAll(it->path().string());
  }
}

// A passing outcome's frames are judged, then removed from its copy: a
// release of thousands would otherwise keep gigabytes of pictures of orders
// nobody needs to look at (a run's frames are several megabytes), while its
// screenshot stays. Whether they were removed.
platform::Result<bool> dropFramesOfPassing(const std::string& dir, const report::OrderOutcome& o) {
  const std::string frames = dir + "/" + baseline::kFramesFolder;
  struct stat st {};
  if (o.verdict != report::kPassed || ::lstat(frames.c_str(), &st) != 0) return false;
  platform::removeAll(frames);
  if (::lstat(frames.c_str(), &st) == 0) return platform::fail(frames + ": cannot be removed");
  return true;
}

// The outcome shown for an order: its first that did not pass, else its first.
std::size_t shownOutcome(const std::vector<Judged>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].judged.outcome.verdict != report::kPassed) return i;
  }
  return 0;
}

// The outcomes shown for the orders, as the report's files list them, and
// what the frames of the orders that passed showed.
struct Placed {
  std::vector<report::OrderOutcome> shown;
  std::map<std::string, OnScreen> passedOrders;
};

// Bind: each outcome found to the known order its run record names by the
// work digest; what cannot be bound (behind a link, in a folder that could
// not be searched, without a readable record, signed by no trusted key when
// keys are trusted, naming no known order) is
// named in the release verdict instead.
std::vector<Bound> bindOutcomes(const std::vector<KnownOrder>& orders, const sign::TrustedKeys* trust,
                                const OutcomeFolders& found, const std::string& staging,
                                report::ReleaseVerdict& release) {
  std::map<std::string, std::size_t> byDigest;
  for (std::size_t i = 0; i < orders.size(); ++i) byDigest.emplace(orders[i].digest, i);
  for (const auto& link : found.links) release.unbound.push_back({link, kLinkedOutcome});
  for (const auto& folder : found.unsearched) release.unbound.push_back({folder.path, folder.why});

  std::vector<Bound> bound;
  for (const auto& folder : found.folders) {
    auto raw = readRunRecordIn(folder);
    if (!raw) {
      release.unbound.push_back({folder, "run.json: " + raw.error().text()});
      continue;
    }
    if (auto why = sign::untrustedIn(trust, folder, *raw)) {
      release.unbound.push_back({folder, std::move(*why)});
      continue;
    }
    auto run = verdict::decodeRunRecord(*raw);
    if (!run) {
      release.unbound.push_back({folder, "run.json: " + run.error().text()});
      continue;
    }
    const auto it = byDigest.find(run->workSha256);
    if (it == byDigest.end()) {
      release.unbound.push_back(
          {folder, "run.json names work order " + run->workSha256 + ", which no known order has"});
      continue;
    }
    bound.push_back({folder, it->second, staging + "/" + std::to_string(bound.size()), std::move(*raw)});
  }
  return bound;
}

// Judge: each outcome copied, judged and given its page in a folder of its
// own, the pictures it keeps stored once by their bytes; what stays in
// memory is its summary. An approved baseline being written is shared, so
// updating it takes one thread. The outcomes of each order, in the order
// found.
platform::Result<std::vector<std::vector<Judged>>> judgeOutcomes(const GatherRequest& req,
                                                                 const std::vector<Bound>& bound,
                                                                 const KeptOnce& pictures) {
  std::vector<platform::Result<JudgedOutcome>> outcomes(bound.size(), platform::fail("not judged"));
  const std::size_t threads = req.baseline.update ? 1 : std::max<std::size_t>(req.threads, 1);
  parallelEach(bound.size(), threads, [&](std::size_t i) {
    const Bound& b = bound[i];
    outcomes[i] = [&]() -> platform::Result<JudgedOutcome> {
      LV_TRY(makeDir(b.staged));
      LV_ASSIGN_OR_RETURN(auto refused, copyOutcome(b.folder, b.staged));
      // The copy is what is judged: a record replaced after it was bound
      // (and its signature checked) must not be judged in its place.
      if (auto copied = readRunRecordIn(b.staged); !copied || *copied != b.record) {
        refused.push_back(std::string(verdict::kRunRecordFile) + kRecordChanged);
      }
      LV_ASSIGN_OR_RETURN(auto judged, judgeOutcome(req.orders[b.order], b.staged, refused, req.baseline));
      LV_ASSIGN_OR_RETURN(const bool dropped, dropFramesOfPassing(b.staged, judged.outcome));
      LV_TRY(pictures.keepPictures(b.staged));
      LV_TRY(report::writeOrderPage(b.staged, judged.outcome, !dropped));
      return judged;
    }();
  });
  std::vector<std::vector<Judged>> judged(req.orders.size());
  for (std::size_t i = 0; i < bound.size(); ++i) {
    if (!outcomes[i]) return platform::fail(std::move(outcomes[i]).error());
    judged[bound[i].order].push_back({bound[i].staged, std::move(*outcomes[i])});
  }
  return judged;
}

// Place: each known order counted in the release verdict, its outcomes
// moved to its folder (the one shown first, the others beside it), and an
// order without any given a page that says so.
platform::Result<Placed> placeOutcomes(const GatherRequest& req, std::vector<std::vector<Judged>> judged,
                                       report::ReleaseVerdict& release) {
  Placed placed;
  for (std::size_t i = 0; i < req.orders.size(); ++i) {
    const KnownOrder& order = req.orders[i];
    auto& list = judged[i];
    std::vector<std::string> verdicts;
    for (const auto& j : list) verdicts.push_back(j.judged.outcome.verdict);
    const bool passed = report::countOrder(release, order.name, verdicts);
    const std::string dir = report::orderDir(req.report, order.name);
    if (list.empty()) {
      report::OrderOutcome none{.name = order.name, .work = order.path, .verdict = report::kError, .error = kNoOutcome};
      LV_TRY(report::writeOrderPage(dir, none));
      placed.shown.push_back(std::move(none));
      continue;
    }
    if (passed) {
      OnScreen& seen = placed.passedOrders[order.path];
      for (const auto& j : list) {
        seen.round = seen.round || j.judged.presentedOnScreen;
        seen.eventTypes.insert(j.judged.typesOnScreen.begin(), j.judged.typesOnScreen.end());
      }
    }
    const std::size_t first = shownOutcome(list);
    LV_TRY(moveTo(list[first].staged, dir));
    std::vector<const report::OrderOutcome*> moved{&list[first].judged.outcome};
    for (std::size_t k = 0, extra = 2; k < list.size(); ++k) {
      if (k == first) continue;
      LV_TRY(moveTo(list[k].staged, report::outcomeDir(dir, extra++)));
      moved.push_back(&list[k].judged.outcome);
    }
    if (moved.size() > 1) LV_TRY(report::linkOutcomes(dir, moved));
    placed.shown.push_back(std::move(list[first].judged.outcome));
    list.clear();
  }
  return placed;
}

// Summarize: the plan's coverage, the release's exit status, and the
// report's files over the whole release. The batch's time is the
// gathering's own; each order keeps its run's.
platform::Result<report::ReleaseVerdict> summarizeRelease(const GatherRequest& req, Placed placed,
                                                          report::ReleaseVerdict release,
                                                          std::chrono::steady_clock::time_point start) {
  if (req.plan != nullptr) release.coverage = coverageOf(*req.plan, req.planDir, req.orders, placed.passedOrders);
  release.exit = report::releaseExit(release);
  const auto wall = std::chrono::steady_clock::now() - start;
  report::Summary summary =
      report::summarize(std::move(placed.shown), std::chrono::duration_cast<std::chrono::milliseconds>(wall).count());
  summary.exit = release.exit;
  LV_TRY(report::writeReport(req.report, summary, &release));
  return release;
}

}  // namespace

platform::Result<report::ReleaseVerdict> gatherRelease(const GatherRequest& req) {
  for (const auto& root : req.outcomes) {
    // The report's folders are emptied before they are written, which must
    // never touch what is being gathered.
    if (platform::pathsOverlap(root, req.report))
      return platform::fail(root + ": the report folder and the outcomes overlap");
  }
  const auto start = std::chrono::steady_clock::now();
  LV_ASSIGN_OR_RETURN(const auto found, findOutcomes(req.outcomes));
  std::vector<std::string> names;
  for (const auto& order : req.orders) names.push_back(order.name);
  LV_TRY(report::prepareReport(req.report, names));
  removeStaleStaging(req.report);
  LV_ASSIGN_OR_RETURN(const auto staging, platform::TempDir::create(req.report, kStagingPrefix));
  const KeptOnce pictures(staging.path() + "/" + kPool);
  LV_TRY(makeDir(staging.path() + "/" + kPool));

  report::ReleaseVerdict release;
  release.planned = static_cast<std::int64_t>(req.orders.size());
  const auto bound = bindOutcomes(req.orders, req.trust, found, staging.path(), release);
  LV_ASSIGN_OR_RETURN(auto judged, judgeOutcomes(req, bound, pictures));
  LV_ASSIGN_OR_RETURN(auto placed, placeOutcomes(req, std::move(judged), release));
  return summarizeRelease(req, std::move(placed), std::move(release), start);
}

}  // namespace lumivane::gather
