// Strict decoding of one record kind (chosen at build time) from untrusted
// bytes. Decode must never accept what the structural pass refuses, and a
// decoded record must survive its own canonical form unchanged.
#include <string>

#include "fuzz_check.hpp"
#include "lumivane/observer/observer.hpp"
#include "releaseqa/artifact_json.hpp"
#include "releaseqa/records.hpp"

namespace {

#if defined(FUZZ_RECORD_SCENARIO)
using Target = releaseqa::Scenario;
#elif defined(FUZZ_RECORD_OBSERVATION)
using Target = releaseqa::Observation;
#elif defined(FUZZ_RECORD_HOOK)
using Target = lumivane::hook;
#elif defined(FUZZ_RECORD_RAW)
using Target = platform::json::RawJSON;
#else
#error "choose a record kind"
#endif

template <class T>
std::string canonical(const T& v) {
  return platform::json::writeRecord(v, platform::json::AbsentList::Null);
}
std::string canonical(const platform::json::RawJSON& v) { return v.bytes; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = fuzz::bytes(data, size);
  const bool structured = releaseqa::uniqueJSON(in).has_value();
  Target value;
  const bool decoded = releaseqa::Decode(in, value).has_value();
  FUZZ_CHECK(!decoded || structured, "Decode accepted a text uniqueJSON refuses");
  if (!decoded) return 0;

  // The canonical form is what digests are taken over: it must be strict
  // JSON itself and read back to the same record.
  const std::string once = canonical(value);
  FUZZ_CHECK(releaseqa::uniqueJSON(once).has_value(), "canonical form is not strict JSON");
  Target again;
  FUZZ_CHECK(releaseqa::Decode(once, again).has_value(), "canonical form does not decode");
  FUZZ_CHECK(canonical(again) == once, "canonical form changes when read back");
  return 0;
}
