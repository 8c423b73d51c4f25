#include "lumivane/verdict/evidence_check.hpp"

#include "releaseqa/book_reading.hpp"
#include "releaseqa/validate.hpp"

namespace lumivane::verdict {

Result<BrowserResult> decodeResult(std::string_view raw) {
  BrowserResult result;
  LV_TRY(decodeJSON(raw, result, MaxWorkBytes));
  return result;
}

releaseqa::Observation observationOf(const Work& work, const BrowserResult& result) {
  releaseqa::Observation o;
  o.scenarioSha256 = work.scenario.sha256;
  o.inputsSha256 = releaseqa::InputsDigest(work.scenario.inputs).value_or(std::string());
  o.collector = std::string(kCollector);
  o.runtime = result.runtime;
  o.profile = result.profile;
  o.completed = result.completed;
  o.displayedPayoutX100 = result.displayedPayoutX100;
  o.events = result.events;
  o.errors = result.errors;
  return o;
}

library::Book bookOf(const Work& work) {
  // A book that does not read is mismatching evidence, not a malformed
  // input: handed over as bare bytes, it fails the capture and with it the
  // replay checks, which is what the report should show.
  if (auto parsed = releaseqa::ParseBook(work.book.bytes)) return std::move(*parsed);
  library::Book book;
  book.raw = work.book.bytes;
  return book;
}

Result<releaseqa::Report> verifyEvidence(const Work& work, const BrowserResult& result) {
  const auto& s = work.scenario;
  return releaseqa::Verify(s, s.inputs, s.selection, bookOf(work), observationOf(work, result));
}

}  // namespace lumivane::verdict
