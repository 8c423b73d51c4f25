/*
 * Builds the escaped text in a single pass: multi-byte sequences are copied whole, and single
 * bytes are escaped, kept or replaced.
 */
#include "markup.hpp"

#include <cstdio>

#include "platform/utf8.hpp"

namespace lumivane::runcmd {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
}

std::string escapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A length of zero means no well-formed sequence starts here. Only that one byte is skipped,
      // so in "\xFF<" the '<' is still looked at and escaped.
      const std::size_t n = platform::utf8::sequenceLength(text, i);
      if (n == 0) {
        out += kReplacement;
        ++i;
      } else {
        out += text.substr(i, n);
        i += n;
      }
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\t':
      case '\n':
      case '\r': out.push_back(static_cast<char>(c)); break;
      default:
        // Tab, line feed and carriage return are below 0x20 too, so their cases above must catch
        // them first.
        if (c < 0x20 || c == 0x7f) {
          out += kReplacement;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  return out;
}

std::string fixed1(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

}  // namespace lumivane::runcmd
