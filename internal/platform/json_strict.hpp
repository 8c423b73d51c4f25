#pragma once
// The structural pass of strict reading: valid UTF-8 throughout, strict
// RFC 8259 syntax, no repeated member name in one object (names compared
// after unescaping), at most 64 levels of nesting, nothing after the value.
// It says which rule broke; callers turn that into their own errors.
#include <cstddef>
#include <string_view>

namespace platform::json {

enum class StructureFault {
  None,
  Utf8,       // not well-formed UTF-8, anywhere in the text
  Depth,      // a value deeper than 64 levels
  Malformed,  // a value cannot be read
  Key,        // member name unreadable, not a string, or repeated
  Delimiter,  // closing bracket where a value should begin
  Close,      // closing bracket cannot be read
  Trailing,   // anything but whitespace after the value
};

inline constexpr int kMaxDepth = 64;

StructureFault checkStructure(std::string_view data);
// The same, also giving where the fault lies: the offset of the first byte
// that is not UTF-8, or the offset reading had reached when the rule broke.
StructureFault checkStructure(std::string_view data, std::size_t& at);

}  // namespace platform::json
