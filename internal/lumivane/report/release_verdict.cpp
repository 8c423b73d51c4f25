/*
 * Turns outcomes into a release tally and carries it into and out of summary.json. countOrder
 * takes one order at a time; releaseExit reads the finished tally, so it must run after the last
 * count and after unbound outcomes are added. releaseSummaryJSON and readReleaseVerdict share one
 * record type, which keeps writing and reading in step.
 */
#include "lumivane/report/release_verdict.hpp"

#include <algorithm>

namespace lumivane::report {

namespace {

struct ReleaseSummary : Summary {
  ReleaseVerdict release;
  static constexpr auto fields() {
    return std::tuple_cat(Summary::fields(), std::tuple{json::field("release", &ReleaseSummary::release)});
  }
};

}  // namespace

// Verdicts {"passed", "failed"} add one to ran and one to failed, and list the name under both
// duplicate and flaky. Calling it twice for one order counts that order twice.
bool countOrder(ReleaseVerdict& r, const std::string& name, const std::vector<std::string>& verdicts) {
  if (verdicts.empty()) {
    r.missing.push_back(name);
    return false;
  }
  ++r.ran;
  if (verdicts.size() > 1) r.duplicate.push_back(name);
  const auto passing = std::count(verdicts.begin(), verdicts.end(), kPassed);
  if (passing == static_cast<std::ptrdiff_t>(verdicts.size())) {
    ++r.passed;
    return true;
  }
  if (passing > 0) r.flaky.push_back(name);
  // Always finds one, as fewer passed than there are verdicts. A verdict that is neither failed
  // nor refused counts as an error.
  const auto shown = std::find_if(verdicts.begin(), verdicts.end(), [](const auto& v) { return v != kPassed; });
  if (*shown == kFailed) {
    ++r.failed;
  } else if (*shown == kRefused) {
    ++r.refused;
  } else {
    ++r.errors;
  }
  return false;
}

ReleaseVerdict tallyOf(const std::vector<OrderOutcome>& orders) {
  // With exactly one verdict per order, missing, flaky and duplicate stay empty.
  ReleaseVerdict r{.planned = static_cast<std::int64_t>(orders.size())};
  for (const auto& o : orders) countOrder(r, o.name, {o.verdict});
  r.exit = releaseExit(r);
  return r;
}

std::string tallySentence(const ReleaseVerdict& r) {
  const auto n = [](auto v) { return std::to_string(v); };
  return n(r.planned) + (r.planned == 1 ? " order known: " : " orders known: ") + n(r.ran) + " ran, " + n(r.passed) +
         " passed, " + n(r.failed) + " failed, " + n(r.errors) + " could not complete, " + n(r.refused) + " refused, " +
         n(r.missing.size()) + " missing; " + n(r.flaky.size()) + " flaky, " + n(r.duplicate.size()) +
         " with more than one outcome; " + n(r.unbound.size()) + (r.unbound.size() == 1 ? " outcome" : " outcomes") +
         " unbound";
}

void setCounts(Summary& s, const ReleaseVerdict& r) {
  s.passed = r.passed;
  s.failed = r.failed;
  s.errors = r.errors;
  s.refused = r.refused;
  s.missing = static_cast<std::int64_t>(r.missing.size());
}

std::int64_t releaseExit(const ReleaseVerdict& r) {
  // Comparing passed with planned also catches planned orders that were never counted in.
  const bool whole = r.missing.empty() && r.failed == 0 && r.errors == 0 && r.refused == 0 && r.unbound.empty() &&
                     r.passed == r.planned;
  return whole ? kExitPassed : kExitFailed;
}

std::string releaseSummaryJSON(const Summary& summary, const ReleaseVerdict& release) {
  ReleaseSummary s;
  // Copies only the base part; `release` is filled separately below.
  static_cast<Summary&>(s) = summary;
  // An order with no outcome is shown as one that could not complete; the
  // file counts it as the release does, missing.
  setCounts(s, release);
  s.release = release;
  std::string out = json::writeRecord(s, json::AbsentList::EmptyArray);
  out.push_back('\n');
  return out;
}

platform::Result<ReleaseVerdict> readReleaseVerdict(std::string_view summaryText) {
  ReleaseSummary s;
  LV_TRY(json::readRecord(summaryText, s, json::Unknown::Ignore));
  return s.release;
}

}  // namespace lumivane::report
