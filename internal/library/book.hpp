#pragma once
// A saved round ("book") and the byte scanner that finds the raw bytes of a
// top-level member without decoding anything. The scanner does not validate
// JSON: callers apply it only to text that has passed the strict structural
// pass. It allocates nothing on success and gives views into the bytes it
// was given.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace library {

using platform::Error;
using platform::Result;

struct Book {
  std::uint64_t id = 0;         // the book's `id`
  std::int64_t payoutX100 = 0;  // its `payoutMultiplier`, never negative
  std::string raw;              // the complete text, byte for byte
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
// The offset just past the value that begins at i. A scalar runs up to the
// next `,`, `}` or `]`, so whitespace after it belongs to its extent.
Result<std::size_t> scanValue(std::string_view b, std::size_t i);
// The first offset at or after i that is not space, tab, LF or CR (or b.size()).
std::size_t skipSpace(std::string_view b, std::size_t i);

// One member as the scanner sees it: the name's bytes between its quotes,
// escapes not decoded, and the value's extent as scanValue gives it.
struct RawMember {
  std::string_view name;
  std::string_view value;
};

// Walks the members of the object that begins `raw` (after leading
// whitespace) with the rules and messages of topLevelField, which is built
// on it. Book reading uses it for the members of each event as well.
class MemberScanner {
 public:
  // Fails with "not a JSON object" unless the first non-blank byte is `{`.
  static Result<MemberScanner> open(std::string_view raw);
  // The next member, or no member at the object's closing brace.
  Result<std::optional<RawMember>> next();
  // Once next() has given no member: the offset just past the closing brace.
  std::size_t offset() const { return at_; }

 private:
  MemberScanner(std::string_view raw, std::size_t at) : raw_(raw), at_(at) {}
  std::string_view raw_;
  std::size_t at_;
};

}  // namespace library
