#include "library/book.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ascii.hpp"
#include "platform/utf8.hpp"

namespace library {

namespace {

constexpr std::string_view kNotObject = "not a JSON object";
constexpr std::string_view kTruncatedObject = "truncated JSON object";
constexpr std::string_view kNoField = "no %s field";
constexpr std::string_view kExpectedKey = "expected a key at byte ";
constexpr std::string_view kExpectedColon = "expected ':' after key at byte ";
constexpr std::string_view kUnterminatedString = "unterminated string";
constexpr std::string_view kUnterminatedContainer = "unterminated array or object";
constexpr std::string_view kTruncatedValue = "truncated value";
constexpr std::string_view kBookPrefix = "library: book ";

Error atByte(std::string_view message, std::size_t offset) {
  return Error(std::string(message) + std::to_string(offset));
}

// A key in double quotes with Go-style escapes, for the "no %q field" message:
// printable ASCII and well-formed UTF-8 as they are, `"` and `\` escaped, the
// usual control escapes, any other byte as \xNN.
std::string quoted(std::string_view key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < key.size();) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (c >= 0x80) {
      std::size_t len = platform::utf8::sequenceLength(key, i);
      if (len > 0) {
        out.append(key.substr(i, len));
        i += len;
        continue;
      }
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          out.push_back(static_cast<char>(c));
        } else {
          out += "\\x";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

}  // namespace

std::size_t skipSpace(std::string_view b, std::size_t i) {
  while (i < b.size() && platform::isAsciiSpace(b[i])) ++i;
  return i;
}

Result<std::size_t> scanString(std::string_view b, std::size_t i) {
  // Equivalent to stepping byte by byte (a backslash skips itself and the
  // next byte), but jumps from quote to quote: a quote ends the string when
  // the run of backslashes right before it is even, since a byte that is not
  // a backslash always ends an escape or stands alone.
  const std::size_t n = b.size();
  const std::size_t first = i + 1;
  for (std::size_t j = first; j < n;) {
    // Most strings in a book are a few bytes long: a plain loop finds their
    // end before a call of memchr would; longer ones go to memchr.
    const std::size_t near = std::min(n, j + 16);
    std::size_t k = j;
    while (k < near && b[k] != '"') ++k;
    if (k == near) {
      const void* q = near < n ? std::memchr(b.data() + near, '"', n - near) : nullptr;
      if (q == nullptr) break;
      k = static_cast<std::size_t>(static_cast<const char*>(q) - b.data());
    }
    std::size_t run = 0;
    while (k - run > first && b[k - 1 - run] == '\\') ++run;
    if (run % 2 == 0) return k + 1;
    j = k + 1;
  }
  return platform::fail(Error(std::string(kUnterminatedString)));
}

Result<std::size_t> scanValue(std::string_view b, std::size_t i) {
  const std::size_t n = b.size();
  if (i >= n) return platform::fail(Error(std::string(kTruncatedValue)));
  const char first = b[i];
  if (first == '"') return scanString(b, i);
  if (first == '[' || first == '{') {
    // Bracket kinds are not matched: the text has already passed the strict
    // structural check, so counting is enough to find the end.
    std::size_t depth = 0;
    for (std::size_t j = i; j < n;) {
      const char c = b[j];
      if (c == '"') {
        auto end = scanString(b, j);
        if (!end) return end;
        j = *end;
        continue;
      }
      if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (--depth == 0) return j + 1;
      }
      ++j;
    }
    return platform::fail(Error(std::string(kUnterminatedContainer)));
  }
  std::size_t j = i;
  while (j < n && b[j] != ',' && b[j] != '}' && b[j] != ']') ++j;
  return j;
}

Result<MemberScanner> MemberScanner::open(std::string_view raw) {
  const std::size_t i = skipSpace(raw, 0);
  if (i >= raw.size() || raw[i] != '{') return platform::fail(Error(std::string(kNotObject)));
  return MemberScanner(raw, i + 1);
}

Result<std::optional<RawMember>> MemberScanner::next() {
  for (;;) {
    std::size_t i = skipSpace(raw_, at_);
    if (i >= raw_.size()) return platform::fail(Error(std::string(kTruncatedObject)));
    const char c = raw_[i];
    if (c == '}') {
      at_ = i + 1;
      return std::optional<RawMember>();
    }
    if (c == ',') {
      // Stray commas are tolerated: the strict pass has already refused them.
      at_ = i + 1;
      continue;
    }
    if (c != '"') return platform::fail(atByte(kExpectedKey, i));
    LV_ASSIGN_OR_RETURN(const std::size_t end, scanString(raw_, i));
    const std::size_t j = skipSpace(raw_, end);
    if (j >= raw_.size() || raw_[j] != ':') return platform::fail(atByte(kExpectedColon, j));
    const std::size_t v = skipSpace(raw_, j + 1);
    LV_ASSIGN_OR_RETURN(const std::size_t e, scanValue(raw_, v));
    at_ = e;
    return std::optional<RawMember>(RawMember{raw_.substr(i + 1, end - i - 2), raw_.substr(v, e - v)});
  }
}

Result<std::string_view> topLevelField(std::string_view raw, std::string_view key) {
  LV_ASSIGN_OR_RETURN(auto members, MemberScanner::open(raw));
  for (;;) {
    LV_ASSIGN_OR_RETURN(const auto m, members.next());
    if (!m) {
      std::string text(kNoField.substr(0, kNoField.find('%')));
      text += quoted(key);
      text += kNoField.substr(kNoField.find('%') + 2);
      return platform::fail(Error(std::move(text)));
    }
    if (m->name == key) return m->value;
  }
}

Result<std::string_view> Events(const Book& book) {
  auto raw = topLevelField(book.raw, "events");
  if (!raw) {
    return platform::fail(platform::wrapPrefix(std::string(kBookPrefix) + std::to_string(book.id) + ": ", raw.error()));
  }
  return raw;
}

}  // namespace library
