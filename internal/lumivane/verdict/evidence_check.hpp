#pragma once
// Checking a worker's printed result against the work order it ran: the
// result becomes the browser evidence (an Observation) of the work order's
// scenario, and evidence verification judges it together with the book.
#include <string_view>

#include "library/book.hpp"
#include "lumivane/work/types.hpp"
#include "releaseqa/records.hpp"
#include "releaseqa/verify.hpp"

namespace lumivane::verdict {

// Who collected the evidence, as the observation records it.
inline constexpr std::string_view kCollector = "lumivane";

// The result as the worker printed it, read with the worker's own strict
// decoder and limit. ErrInvalid on any failure.
Result<BrowserResult> decodeResult(std::string_view raw);

// The observation of one result: the scenario's own digest, the input-set
// digest of its inputs (empty when they are invalid, which verification then
// reports), and what the result says.
releaseqa::Observation observationOf(const Work& work, const BrowserResult& result);

// The work order's book as verification reads it: parsed, or as bare bytes
// when it does not parse (the replay checks then fail).
library::Book bookOf(const Work& work);

// Verify with the work order's scenario, its own inputs and selection, its
// book and the observation. A malformed scenario or observation is the
// validation error; everything that merely disagrees is a failed check.
Result<releaseqa::Report> verifyEvidence(const Work& work, const BrowserResult& result);

}  // namespace lumivane::verdict
