#pragma once
// What an order's outcome says beyond its verdict, read from the records its
// run and its judgement left: the failing checks and the first few things
// that differ (verdict.json), how the page ran and why the run ended (the
// trace). One reading for lumivane-run's batch and for a gathering, so the
// two reports say the same of the same run.
#include <cstddef>

#include "lumivane/report/summary.hpp"
#include "lumivane/verdict/order_verdict.hpp"
#include "platform/json_value.hpp"

namespace lumivane::report {

// At most this many differences per order go into the summary.
inline constexpr std::size_t kMaxDifferences = 20;

void addVerdictFacts(OrderOutcome& o, const verdict::VerdictFile& file);

// Why the run ended is said only for an outcome that did not pass.
void addTraceFacts(OrderOutcome& o, const platform::json::Value& trace);

}  // namespace lumivane::report
