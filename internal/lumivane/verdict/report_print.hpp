#pragma once
// The two printed forms of a verification report: one compact JSON object
// (the default, for machines) and a table (for people).
#include <string>
#include <vector>

#include "lumivane/verdict/explain.hpp"
#include "releaseqa/verify.hpp"

namespace lumivane::verdict {

// Compact JSON with the worker's escaping, every member always written,
// followed by a line feed.
std::string reportJSON(const releaseqa::Report& report);

// A table of the checks, then the verdict and the digests. Under each check
// whose explanation names differences, one indented line per difference.
// The run's causes (why it ended, first cause first), when there are any,
// come before the table: the failing checks are their consequences.
std::string reportText(const releaseqa::Report& report, const std::vector<CheckExplanation>& explanations = {},
                       const std::vector<std::string>& causes = {});

}  // namespace lumivane::verdict
