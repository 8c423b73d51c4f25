#include "lumivane/report/check_differences.hpp"

#include <string>

#include "lumivane/report/json_view.hpp"
#include "lumivane/verdict/explain.hpp"
#include "platform/json_value.hpp"

namespace lumivane::report {

namespace {

namespace json = platform::json;

constexpr std::string_view kFail = "fail";

// After the first mismatch the page and the saved round are out of step, so
// later comparisons repeat the same story; a few are enough.
constexpr std::size_t kMismatchesShown = 3;

// Mismatching comparisons of the trace, as sentences.
std::vector<std::string> traceMismatches(std::string_view traceJSON) {
  std::vector<std::string> out;
  std::size_t more = 0;
  auto tree = json::parseValueTree(traceJSON);
  if (!tree) return out;
  for (const auto& c : jsonview::array(*tree, "comparisons")) {
    if (jsonview::member(c, "match") == nullptr || jsonview::isTrue(c, "match")) continue;
    if (out.size() == kMismatchesShown) {
      ++more;
      continue;
    }
    const auto* saved = jsonview::member(c, "saved");
    const auto* presented = jsonview::member(c, "presented");
    const std::string path = jsonview::text(c, "path");
    out.push_back("event " + jsonview::text(c, "index") + " (" + jsonview::text(c, "type") + "): presented differs " +
                  (path.empty() ? std::string("as a whole") : "at " + path) + ": saved " +
                  (saved ? json::writeValueTree(*saved) : "nothing") + ", presented " +
                  (presented ? json::writeValueTree(*presented) : "nothing"));
  }
  if (more > 0) out.push_back("and " + std::to_string(more) + " more comparisons that differ");
  return out;
}

}  // namespace

std::vector<Difference> checkDifferences(const Work& work, const BrowserResult& result, const releaseqa::Report& report,
                                         std::string_view traceJSON) {
  std::vector<Difference> out;
  for (auto& e : verdict::explain(work, result, report)) {
    if (e.ok) continue;
    // The trace saw what the page presented, which the result keeps only as
    // digests: its comparisons, first, say where an event differs and how.
    if (e.id == "browser.events") {
      for (auto& s : traceMismatches(traceJSON)) out.push_back({e.id, std::move(s)});
    }
    for (auto& s : e.differences) out.push_back({e.id, std::move(s)});
  }
  return out;
}

}  // namespace lumivane::report
