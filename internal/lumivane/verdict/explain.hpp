#pragma once
// What differs, check by check: the report says which checks fail, and this
// says why in short sentences people can act on, computed from the work
// order (its scenario and book) and the result, never from the report's
// fixed texts alone.
#include <string>
#include <vector>

#include "lumivane/work/types.hpp"
#include "releaseqa/verify.hpp"

namespace lumivane::verdict {

struct CheckExplanation {
  std::string id;
  bool ok = false;
  std::string detail;
  // Short sentences, one difference each; empty for a passing check.
  std::vector<std::string> differences;
};

// One explanation per check of `report`, in its order. `report` is the
// verification of `result` against `work`.
std::vector<CheckExplanation> explain(const Work& work, const BrowserResult& result, const releaseqa::Report& report);

}  // namespace lumivane::verdict
