#include "lumivane/report/release_verdict.hpp"

namespace lumivane::report {

namespace {

struct ReleaseSummary : Summary {
  ReleaseVerdict release;
  static constexpr auto fields() {
    return std::tuple_cat(Summary::fields(), std::tuple{json::field("release", &ReleaseSummary::release)});
  }
};

}  // namespace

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
