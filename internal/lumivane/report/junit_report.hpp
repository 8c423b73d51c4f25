#pragma once
// The batch as JUnit XML for CI systems: one test suite, one test case per
// work order, a failure per failing check with what differs, an error for a
// run that could not complete or a refused order.
#include <string>

#include "lumivane/report/summary.hpp"

namespace lumivane::report {

std::string junitXML(const Summary& summary);

}  // namespace lumivane::report
