#pragma once
// From a release description to a plan: every mode's library is read once,
// line by line, with the worker's strict book reading; the selection rules
// choose books; one work order is written per chosen book and profile, then
// plan.json. A malformed line is reported and never chosen.
#include <cstdint>
#include <string>
#include <vector>

#include "lumivane/plan/payout_tiers.hpp"
#include "lumivane/plan/plan_record.hpp"
#include "lumivane/plan/release.hpp"

namespace lumivane::plan {

struct PlanOptions {
  std::size_t sample = 0;
  std::uint64_t seed = 0;
  std::vector<std::int64_t> tiersX100 = kDefaultTiersX100;
};

struct Planned {
  Plan plan;
  std::string summary;                // the text for standard output
  std::vector<std::string> warnings;  // of the order building, once each
  Manifest frontend;                  // the front end's files, as every order names them
};

// Writes DIR/orders/*.json and DIR/plan.json. Refuses (writing nothing) an
// orders folder that already holds files, a front end that cannot be
// listed, and a library that cannot be read; malformed lines are not
// refusals but go into the plan.
Result<Planned> makePlan(const Release& release, const PlanOptions& options, const std::string& outDir);

// The text of plan.json: canonical JSON and a line feed.
std::string encodePlan(const Plan& plan);

}  // namespace lumivane::plan
