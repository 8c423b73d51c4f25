// A front-end manifest from untrusted bytes, decoded strictly and judged.
// An accepted manifest must satisfy every rule when checked independently.
#include <algorithm>
#include <string>

#include "fuzz_check.hpp"
#include "lumivane/work/manifest.hpp"

// Decodes the input as a manifest, lets validateManifest judge it, then checks an accepted one
// again, rule by rule. Text that does not decode ends the run quietly, while a refusal by
// validateManifest must carry ErrInvalid. The checks cover schema, file count, each entry, path
// order and total size.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumivane::Manifest m;
  if (!lumivane::decodeJSON(fuzz::bytes(data, size), m, lumivane::MaxWorkBytes)) return 0;
  auto ok = lumivane::validateManifest(m.schema, m.files);
  if (!ok) {
    FUZZ_CHECK(ok.error().is(lumivane::ErrInvalid), "manifest refused without its sentinel");
    return 0;
  }
  FUZZ_CHECK(m.schema == 1, "wrong schema accepted");
  FUZZ_CHECK(!m.files.empty() && m.files.size() <= lumivane::MaxFrontendFiles, "file count out of bounds");
  std::int64_t total = 0;
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    const auto& f = m.files[i];
    FUZZ_CHECK(lumivane::validPath(f.path) && lumivane::validHash(f.sha256), "invalid path or hash accepted");
    FUZZ_CHECK(f.bytes >= 0 && f.bytes <= lumivane::MaxFrontendFileBytes, "file size out of bounds");
    if (i > 0) {
      // The comparison is strict, so duplicate paths fail as well. Casting to unsigned char
      // matters where char is signed: byte 0xC3 would otherwise sort before 'a' instead of after
      // it.
      FUZZ_CHECK(std::lexicographical_compare(
                     m.files[i - 1].path.begin(), m.files[i - 1].path.end(), f.path.begin(), f.path.end(),
                     [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); }),
                 "paths not in strictly rising byte order");
    }
    total += f.bytes;
  }
  FUZZ_CHECK(total <= lumivane::MaxFrontendBytes, "total size out of bounds");
  return 0;
}
