// A whole work order from untrusted bytes: only the structural pass may let
// a text through, and whatever decodes must print and read back the same.
#include <string>

#include "fuzz_check.hpp"
#include "lumivane/work/types.hpp"
#include "releaseqa/artifact_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = fuzz::bytes(data, size);
  auto work = lumivane::DecodeWork(in);
  if (!work) {
    FUZZ_CHECK(work.error().is(lumivane::ErrInvalid), "DecodeWork failed without its sentinel");
    return 0;
  }
  FUZZ_CHECK(releaseqa::uniqueJSON(in).has_value(), "DecodeWork accepted a text uniqueJSON refuses");

  const std::string once = platform::json::writeRecord(*work, platform::json::AbsentList::Null);
  auto again = lumivane::DecodeWork(once);
  FUZZ_CHECK(again.has_value(), "written work order does not decode");
  FUZZ_CHECK(platform::json::writeRecord(*again, platform::json::AbsentList::Null) == once,
             "written work order changes when read back");
  return 0;
}
