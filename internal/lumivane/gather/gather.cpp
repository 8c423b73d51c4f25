#include "lumivane/gather/gather.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "lumivane/gather/coverage.hpp"
#include "lumivane/gather/judge_outcome.hpp"
#include "lumivane/gather/outcome_copy.hpp"
#include "lumivane/gather/outcome_folders.hpp"
#include "lumivane/gather/parallel_each.hpp"
#include "lumivane/report/report_files.hpp"
#include "lumivane/verdict/run_record.hpp"
#include "platform/files.hpp"

namespace lumivane::gather {

namespace {

constexpr const char* kFailedList = "/failed.txt";
constexpr const char* kNoOutcome = "missing: no gathered outcome is bound to this order";
constexpr const char* kLinkedOutcome = "a symbolic link: an outcome is read only from a folder of its own";

// An outcome bound to its order, and the folder it is judged in.
struct Bound {
  std::string folder;
  std::size_t order = 0;
  std::string staged;
};

struct Judged {
  std::string staged;  // its copy, until it moves to its place
  report::OrderOutcome outcome;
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

// Whether one of the paths lies in the other (or is it): the report's
// folders are emptied before they are written, which must never touch what
// is being gathered.
bool nested(const std::string& a, const std::string& b) {
  std::error_code ec;
  const std::string x = std::filesystem::weakly_canonical(a, ec).string() + "/";
  const std::string y = std::filesystem::weakly_canonical(b, ec).string() + "/";
  return x.starts_with(y) || y.starts_with(x);
}

// The outcome shown for an order: its first that did not pass, else its first.
std::size_t shownOutcome(const std::vector<Judged>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].outcome.verdict != report::kPassed) return i;
  }
  return 0;
}

}  // namespace

platform::Result<report::ReleaseVerdict> gatherRelease(const GatherRequest& req) {
  for (const auto& root : req.outcomes) {
    if (nested(root, req.report)) return platform::fail(root + ": the report folder and the outcomes overlap");
  }
  const auto start = std::chrono::steady_clock::now();
  LV_ASSIGN_OR_RETURN(auto found, findOutcomes(req.outcomes));
  std::vector<std::string> names;
  std::map<std::string, std::size_t> byDigest;
  for (std::size_t i = 0; i < req.orders.size(); ++i) {
    names.push_back(req.orders[i].name);
    byDigest.emplace(req.orders[i].digest, i);
  }
  LV_TRY(report::prepareReport(req.report, names));
  const std::string staging = req.report + "/orders/.gathering";
  platform::removeAll(staging);
  LV_TRY(makeDir(staging));

  report::ReleaseVerdict release;
  release.planned = static_cast<std::int64_t>(req.orders.size());
  for (const auto& link : found.links) release.unbound.push_back({link, kLinkedOutcome});

  std::vector<Bound> bound;
  for (const auto& folder : found.folders) {
    auto raw = readRunRecordIn(folder);
    if (!raw) {
      release.unbound.push_back({folder, "run.json: " + raw.error().text()});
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
    bound.push_back({folder, it->second, staging + "/" + std::to_string(bound.size())});
  }

  // Each outcome is copied and judged in a folder of its own; an approved
  // baseline being written is shared, so updating it takes one thread.
  std::vector<platform::Result<report::OrderOutcome>> outcomes(bound.size(), platform::fail("not judged"));
  const std::size_t threads = req.baseline.update ? 1 : std::max<std::size_t>(req.threads, 1);
  parallelEach(bound.size(), threads, [&](std::size_t i) {
    const Bound& b = bound[i];
    outcomes[i] = [&]() -> platform::Result<report::OrderOutcome> {
      LV_TRY(makeDir(b.staged));
      LV_ASSIGN_OR_RETURN(auto refused, copyOutcome(b.folder, b.staged));
      return judgeOutcome(req.orders[b.order], b.staged, refused, req.baseline);
    }();
  });
  std::vector<std::vector<Judged>> judged(req.orders.size());
  for (std::size_t i = 0; i < bound.size(); ++i) {
    if (!outcomes[i]) return platform::fail(std::move(outcomes[i]).error());
    judged[bound[i].order].push_back({bound[i].staged, std::move(*outcomes[i])});
  }

  std::vector<report::OrderOutcome> shown;
  std::set<std::string> passedPaths;
  std::string failedList;
  for (std::size_t i = 0; i < req.orders.size(); ++i) {
    const KnownOrder& order = req.orders[i];
    auto& list = judged[i];
    if (list.empty()) {
      release.missing.push_back(order.name);
      failedList += order.path + "\n";
      shown.push_back({.name = order.name, .work = order.path, .verdict = report::kError, .error = kNoOutcome});
      continue;
    }
    ++release.ran;
    std::size_t passing = 0;
    for (const auto& j : list) passing += j.outcome.verdict == report::kPassed ? 1 : 0;
    if (passing == list.size()) {
      ++release.passed;
      passedPaths.insert(order.path);
    } else {
      ++release.failed;
      failedList += order.path + "\n";
      if (passing > 0) release.flaky.push_back(order.name);
    }
    if (list.size() > 1) release.duplicate.push_back(order.name);
    const std::size_t first = shownOutcome(list);
    const std::string dir = report::orderDir(req.report, order.name);
    LV_TRY(moveTo(list[first].staged, dir));
    for (std::size_t k = 0, extra = 2; k < list.size(); ++k) {
      if (k != first) LV_TRY(moveTo(list[k].staged, dir + "/outcome-" + std::to_string(extra++)));
    }
    shown.push_back(std::move(list[first].outcome));
  }
  platform::removeAll(staging);
  if (req.plan != nullptr) release.coverage = coverageOf(*req.plan, req.planDir, req.orders, passedPaths);
  release.exit = report::releaseExit(release);

  // The batch's time is the gathering's own; each order keeps its run's.
  const auto wall = std::chrono::steady_clock::now() - start;
  report::Summary summary =
      report::summarize(std::move(shown), std::chrono::duration_cast<std::chrono::milliseconds>(wall).count());
  summary.exit = release.exit;
  LV_TRY(report::writeReport(req.report, summary, &release));
  LV_TRY(platform::writeFilePrivate(req.report + kFailedList, failedList));
  return release;
}

}  // namespace lumivane::gather
