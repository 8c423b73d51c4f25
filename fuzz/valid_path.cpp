// Relative paths from untrusted bytes. A path validPath accepts must be a
// plain relative path by an independent reading: no empty, "." or ".."
// segment, no leading or trailing slash, no backslash or NUL, valid UTF-8,
// at most 4096 bytes.
#include <string>

#include "fuzz_check.hpp"
#include "lumivane/work/manifest.hpp"
#include "platform/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name = fuzz::bytes(data, size);
  if (!lumivane::validPath(name)) return 0;
  FUZZ_CHECK(!name.empty() && name.size() <= 4096, "path length out of bounds");
  FUZZ_CHECK(platform::utf8::valid(name), "path is not UTF-8");
  FUZZ_CHECK(name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos,
             "backslash or NUL in a path");
  std::size_t i = 0;
  for (;;) {
    const std::size_t end = std::min(name.find('/', i), name.size());
    const std::string_view segment = name.substr(i, end - i);
    FUZZ_CHECK(!segment.empty() && segment != "." && segment != "..", "empty, . or .. segment accepted");
    if (end == name.size()) break;
    i = end + 1;
  }
  return 0;
}
