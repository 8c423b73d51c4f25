/*
 * Holds the shared error value and the non-template parts of reading work orders and printing
 * results.
 */
#include "lumivane/work/types.hpp"

#include "platform/hash.hpp"
#include "platform/json_strict.hpp"

namespace lumivane {

const Error ErrInvalid{"browser QA: invalid or changed evidence"};

namespace detail {
Result<void> structuralChecks(std::string_view raw, std::size_t limit) {
  // The size is checked first, so an oversized text is refused before the structural pass scans
  // it.
  if (raw.empty() || raw.size() > limit) return platform::fail(ErrInvalid);
  if (json::checkStructure(raw) != json::StructureFault::None) return platform::fail(ErrInvalid);
  return {};
}
}  // namespace detail

Result<Work> DecodeWork(std::string_view raw) {
  Work w;
  // A failure returns here, so callers never receive the partly filled record.
  LV_TRY(decodeJSON(raw, w, MaxWorkBytes));
  return w;
}

std::string Digest(std::string_view bytes) { return platform::sha256Hex(bytes); }

std::string printResult(const BrowserResult& result) {
  std::string out = json::writeRecord(result, json::AbsentList::EmptyArray);
  out.push_back('\n');
  return out;
}

}  // namespace lumivane
