/*
 * Turns the outcome of the shared JSON structure pass into validation errors with a fixed reason,
 * and reads canonical integers. checkArtifactText tests the size and then hands the text to
 * uniqueJSON, which returns success or passes the sentence from structureReason to invalid, where
 * ErrInvalid is wrapped.
 */
#include "releaseqa/artifact_json.hpp"

#include "platform/hash.hpp"

namespace releaseqa {

const Error ErrInvalid{"invalid release QA artifact"};
const Error ErrMismatch{"release QA evidence does not match"};

Error invalid(std::string_view reason) { return platform::wrapReason(ErrInvalid, reason); }

std::string digest(std::string_view data) { return platform::sha256Hex(data); }

Result<std::uint64_t> integer(std::string_view value, bool positive) {
  // The length test comes first because it keeps the loop below from overflowing; "007" fails here
  // on its leading zero, while a lone "0" passes.
  if (value.empty() || value.size() > 19 || (value.size() > 1 && value[0] == '0')) {
    return platform::fail(invalid("canonical integer required"));
  }
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return platform::fail(invalid("unsigned integer required"));
    n = n * 10 + static_cast<std::uint64_t>(c - '0');  // 19 digits fit in 64 bits
  }
  // Nineteen digits can still exceed the signed 64-bit maximum: 9223372036854775808 gets through
  // the loop and is refused here.
  if (n > 9223372036854775807ULL || (positive && n == 0)) return platform::fail(invalid("integer out of range"));
  return n;
}

std::string_view structureReason(platform::json::StructureFault f) {
  using platform::json::StructureFault;
  switch (f) {
    case StructureFault::Utf8: return "JSON must preserve valid UTF-8 bytes";
    case StructureFault::Depth: return "JSON nesting exceeds 64 levels";
    case StructureFault::Malformed: return "malformed JSON";
    case StructureFault::Key: return "duplicate or malformed JSON key";
    case StructureFault::Delimiter: return "malformed JSON delimiter";
    case StructureFault::Close: return "malformed JSON close";
    case StructureFault::Trailing: return "trailing JSON data";
    case StructureFault::None: break;
  }
  return "";
}

Result<void> uniqueJSON(std::string_view data) {
  auto f = platform::json::checkStructure(data);
  if (f == platform::json::StructureFault::None) return {};
  return platform::fail(invalid(structureReason(f)));
}

Result<void> checkArtifactText(std::string_view data) {
  // The size is settled before the structure pass, so an oversized text is refused without being
  // walked.
  if (data.empty() || data.size() > MaxArtifactBytes) return platform::fail(invalid("artifact size"));
  return uniqueJSON(data);
}

namespace detail {
bool isNull(std::string_view data) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!data.empty() && space(data.front())) data.remove_prefix(1);
  while (!data.empty() && space(data.back())) data.remove_suffix(1);
  return data == "null";
}
}  // namespace detail

}  // namespace releaseqa
