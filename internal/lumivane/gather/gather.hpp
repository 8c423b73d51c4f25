#pragma once
// Gathering outcomes from many machines into one report and one release
// verdict: each outcome bound to its order by its run record's work digest
// alone (never by folder name or index), judged in its copy in the report,
// and the report written by the same code as lumivane-run's.
#include <string>
#include <vector>

#include "lumivane/gather/known_orders.hpp"
#include "lumivane/report/release_verdict.hpp"
#include "lumivane/sign/signing_keys.hpp"
#include "lumivane/visual/baseline_check.hpp"

namespace lumivane::gather {

struct GatherRequest {
  std::string report;                // the report folder
  std::vector<KnownOrder> orders;    // every order the release knows
  const plan::Plan* plan = nullptr;  // with a plan, the coverage is reported
  std::string planDir;
  std::vector<std::string> outcomes;  // folders holding outcomes
  visual::BaselineSettings baseline;
  std::size_t threads = 1;  // outcomes judged at once
  // With trusted keys, an outcome whose run record none of them signed is
  // unbound; without, signatures are not looked at.
  const sign::TrustedKeys* trust = nullptr;
};

// Writes the report (summary.json with the release verdict, junit.xml,
// index.html, orders/<name>/) and failed.txt and failed.nul, the work-order
// paths of the failed, flaky and missing orders. An order's own folder holds
// the outcome the report shows (its first failing one, else its first);
// each further outcome of the order lies in orders/<name>/outcome-<k>/.
// Every file of the report is readable by all (0644), and each distinct
// picture it keeps is stored once. An outcome folder that cannot be
// searched is named among the unbound outcomes, never passed over. Fails
// when the report cannot be written.
platform::Result<report::ReleaseVerdict> gatherRelease(const GatherRequest& request);

}  // namespace lumivane::gather
