#pragma once
// The batch as JUnit XML for CI systems: one test suite, one test case per
// work order, a failure per failing check with what differs, an error for a
// run that could not complete or a refused order. With a release verdict,
// whatever keeps the release from passing is a failing case as well: a
// missing order, a flaky one, and a case of its own for each unbound
// outcome; an order with more than one outcome says so, and the suite's
// properties carry the release's tally.
#include <string>

#include "lumivane/report/release_verdict.hpp"
#include "lumivane/report/summary.hpp"

namespace lumivane::report {

// Without a release verdict, the batch's own tally.
std::string junitXML(const Summary& summary, const ReleaseVerdict* release = nullptr);

}  // namespace lumivane::report
