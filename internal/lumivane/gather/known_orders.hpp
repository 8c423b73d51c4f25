#pragma once
// The orders a release knows: those a plan wrote (plan.json and its
// orders/), and work-order files or folders given by hand. Each is read with
// the worker's own cap and decoder, and known by the digest of its exact
// bytes, which is what a run record names.
#include <string>
#include <vector>

#include "lumivane/plan/plan_record.hpp"
#include "lumivane/work/types.hpp"
#include "platform/error.hpp"

namespace lumivane::gather {

struct KnownOrder {
  std::string name;    // its folder in the report, as lumivane-run names it
  std::string path;    // the work order's path
  std::string digest;  // SHA-256 of its bytes
  Work work;
};

// plan.json in `planDir`, read as lumivane-plan wrote it.
platform::Result<plan::Plan> readPlan(const std::string& planDir);

// A plan's order path (relative to its folder) as KnownOrder::path gives it.
std::string planPath(const std::string& planDir, const std::string& relative);

// The orders of `plan` (when given; its paths relative to `planDir`) and
// then those at `paths`: a file is a work order, a folder gives its `*.json` files and
// `*/work.json`, in name order. A path given twice counts once. Refused when
// one cannot be read or decoded, or two paths hold the same bytes (their
// outcomes could not be told apart).
platform::Result<std::vector<KnownOrder>> knownOrders(const plan::Plan* plan, const std::string& planDir,
                                                      const std::vector<std::string>& paths);

}  // namespace lumivane::gather
