#pragma once
// A saved round ("book") and the byte scanner that finds the raw bytes of a
// top-level member without decoding anything. The scanner does not validate
// JSON: callers apply it only to text that has passed the strict structural
// pass. It allocates nothing and gives views into the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace library {

using platform::Error;
using platform::Result;

struct Book {
  std::uint64_t id = 0;          // the book's `id`
  std::int64_t payoutX100 = 0;   // its `payoutMultiplier`, never negative
  std::string raw;               // the complete text, byte for byte
  friend bool operator==(const Book&, const Book&) = default;
};

// The raw bytes of the top-level `events` member (a view into book.raw).
// Scanner errors are wrapped as "library: book <id>: <message>".
Result<std::string_view> Events(const Book& book);

// The raw bytes of the first top-level member named exactly `key` (escapes
// in names are not decoded).
Result<std::string_view> topLevelField(std::string_view raw, std::string_view key);
// b[i] is an opening quote: the offset just past the closing quote.
Result<std::size_t> scanString(std::string_view b, std::size_t i);
// The offset just past the value that begins at i.
Result<std::size_t> scanValue(std::string_view b, std::size_t i);
// The first offset at or after i that is not space, tab, LF or CR (or b.size()).
std::size_t skipSpace(std::string_view b, std::size_t i);

}  // namespace library
