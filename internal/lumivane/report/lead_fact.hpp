#pragma once
// The one fact a reviewer needs first about an order that did not pass: what
// ended its run, why it could not complete, or the first difference of the
// failing check that says most. The order's page opens with it and the
// index gives it as the order's "Why", so both say the same thing.
#include <optional>
#include <string>

#include "lumivane/report/summary.hpp"

namespace lumivane::report {

struct LeadFact {
  std::string text;
  // The failing check whose first difference it is; "" for what ended the
  // run (a cause) or an order that could not be judged (its error).
  std::string check;
  bool fromCauses = false;
};

// In this order: the first cause of the run's end (a refused front-end
// file, a crash, a limit), since it explains the checks that then fail; the
// error of an order that could not be judged; a wrong amount on screen (what
// a player would see); the first event that differs (the heart of a
// replay); a problem the page reported (its console text, a crash); the
// first frame that differs from its approved image; else the first
// difference of any check. Nothing for an order with none of these.
std::optional<LeadFact> leadFact(const OrderOutcome& o);

}  // namespace lumivane::report
