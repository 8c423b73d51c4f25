#pragma once
// UTF-8 per RFC 3629: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::utf8 {

// Length of the well-formed sequence starting at s[i], or 0 if none starts there.
std::size_t sequenceLength(std::string_view s, std::size_t i);
bool valid(std::string_view s);
// Appends code point cp (assumed valid) as UTF-8.
void append(std::string& out, std::uint32_t cp);
// Decodes the sequence at s[i] (which must be well-formed, of length n).
std::uint32_t decode(std::string_view s, std::size_t i, std::size_t n);
// Valid UTF-8 (each maximal invalid run becomes one "?"), cut to at most
// `limit` bytes on a character boundary.
std::string clip(std::string_view text, std::size_t limit);

}  // namespace platform::utf8
