#pragma once
// Approving what a reviewer looked at, from the report in hand, without
// running anything again: the orders they name, or every order that shows
// a change they name (summary.json's groups). An order is approved only when
// its outcome still holds: its files match their run record (binding.run),
// judged again every other check passes, and its verdict.json says the same;
// visual.baseline alone may have failed, since that is what approving
// settles. Its frames then go into the baseline as --update-baseline
// approves a passing run's (visual::approveRun).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace lumivane::approval {

using platform::Result;

struct ApprovalRequest {
  std::string report;                // a report folder of lumivane-run or lumivane-report
  std::string baseline;              // the baseline directory to approve into
  std::vector<std::string> orders;   // order names, as the report names them
  std::vector<std::string> changes;  // change identities, as the report lists them
  bool allPassing = false;           // every order of the report
};

struct OrderDecision {
  std::string order;
  bool approved = false;
  std::int64_t frames = 0;  // approved frames
  // Refused: why. Approved: the changes of the order's frames that no
  // named change covers, which approving the order approves as well.
  std::string note;
};

// The orders in the report's order, each approved or refused. Fails, before
// anything is approved, when the report cannot be read (no summary.json, one
// that does not decode) or names no such order or change; and when the
// baseline cannot be written.
Result<std::vector<OrderDecision>> approveFromReport(const ApprovalRequest& request);

}  // namespace lumivane::approval
