/*
 * Appends JSON strings and integers to a string the caller owns. appendQuoted scans the text once,
 * letting bytes that need no change pile up as a pending run; a byte that needs replacing first
 * flushes that run, then writes its substitute and starts a new run behind it.
 */
#include "platform/json_write.hpp"

#include <charconv>

#include "platform/utf8.hpp"

namespace platform::json {

void appendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  auto flush = [&](std::size_t upto) {
    if (upto > run) out.append(text.substr(run, upto - run));
  };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t len = utf8::sequenceLength(text, i);
      // The length test comes first, so the two following bytes are known to exist when they are
      // read.
      if (len == 3 && static_cast<unsigned char>(text[i]) == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
        flush(i);
        out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        i += 3;
        run = i;
        continue;
      }
      if (len == 0) {
        flush(i);
        out += "\xEF\xBF\xBD";
        ++i;
        run = i;
        continue;
      }
      // A valid sequence joins the pending run and is copied later.
      i += len;
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    ++i;
    run = i;
  }
  flush(n);
  out.push_back('"');
}

void appendInt(std::string& out, std::int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room. It writes no terminator, hence the append up to p.
  char buf[24];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out.append(buf, p);
}

}  // namespace platform::json
