/*
 * Supplies the record reader's two non-template helpers: matching a member name to a field key,
 * and reading an integer literal.
 */
#include "platform/json_record.hpp"

namespace platform::json {

const Error ErrFields{"JSON value does not fit the record"};

bool foldEquals(std::string_view name, std::string_view key) {
  std::size_t i = 0;
  std::size_t k = 0;
  auto lower = [](unsigned char c) -> unsigned char { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  while (i < name.size() && k < key.size()) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    unsigned char want = lower(static_cast<unsigned char>(key[k]));
    if (c < 0x80) {
      if (lower(c) != want) return false;
      ++i;
    } else {
      // A folded character is longer in the name than in the key: U+212A takes three bytes against
      // one for 'k', hence two separate indexes. Malformed UTF-8 matches nothing.
      std::size_t len = utf8::sequenceLength(name, i);
      if (len == 0) return false;
      std::uint32_t cp = utf8::decode(name, i, len);
      if (!((cp == 0x212A && want == 'k') || (cp == 0x017F && want == 's'))) return false;
      i += len;
    }
    ++k;
  }
  return i == name.size() && k == key.size();
}

namespace detail {

bool parseInt64(std::string_view literal, std::int64_t& out) {
  // An integer literal only: no fraction, no exponent.
  for (char c : literal) {
    if (c == '.' || c == 'e' || c == 'E') return false;
  }
  // The whole literal must be consumed. 9223372036854775808 is one past the largest value, so it
  // fails and leaves out unchanged.
  auto [p, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), out);
  return ec == std::errc() && p == literal.data() + literal.size();
}

}  // namespace detail
}  // namespace platform::json
