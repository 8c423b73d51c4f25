#pragma once
// What differs under each failing check, in sentences for people: which
// events (index, type, the first differing JSON path and both values, from
// the run trace's comparisons), and for every other check the verifier's own
// explanation (which profile member, which problems, which inputs).
#include <string_view>
#include <vector>

#include "lumivane/report/summary.hpp"
#include "lumivane/work/types.hpp"
#include "releaseqa/verify.hpp"

namespace lumivane::report {

// `traceJSON` is the run's trace.json (may be empty or unreadable: the
// event sentences then come from the result alone).
std::vector<Difference> checkDifferences(const Work& work, const BrowserResult& result, const releaseqa::Report& report,
                                         std::string_view traceJSON);

}  // namespace lumivane::report
