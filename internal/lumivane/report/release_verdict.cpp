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
  ++r.failed;
  if (passing > 0) r.flaky.push_back(name);
  return false;
}

std::int64_t releaseExit(const ReleaseVerdict& r) {
  const bool whole = r.missing.empty() && r.failed == 0 && r.unbound.empty() && r.passed == r.planned;
  return whole ? kExitPassed : kExitFailed;
}

std::string releaseSummaryJSON(const Summary& summary, const ReleaseVerdict& release) {
  ReleaseSummary s;
  static_cast<Summary&>(s) = summary;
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
