#include "lumivane/report/check_differences.hpp"

#include <string>

#include "lumivane/verdict/explain.hpp"
#include "lumivane/verdict/order_verdict.hpp"

namespace lumivane::report {

std::vector<Difference> checkDifferences(const Work& work, const BrowserResult& result, const releaseqa::Report& report,
                                         std::string_view traceJSON) {
  std::vector<Difference> out;
  for (auto& e : verdict::explain(work, result, report)) {
    if (e.ok) continue;
    // The trace saw what the page presented, which the result keeps only as
    // digests: its comparisons, first, say where an event differs and how.
    if (e.id == "browser.events") {
      for (auto& s : verdict::traceMismatches(traceJSON)) out.push_back({e.id, std::move(s)});
    }
    for (auto& s : e.differences) out.push_back({e.id, std::move(s)});
  }
  return out;
}

}  // namespace lumivane::report
