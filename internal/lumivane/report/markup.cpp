/*
 * Builds HTML or XML in one growing string. Tag and attribute names arrive as Trusted and are
 * copied as they are, while attribute values and text pass through escapeMarkup. An element is
 * either written whole, or opened and handed back as an Element that remembers the writer and tag
 * for its end.
 */
#include "lumivane/report/markup.hpp"

#include <cstdio>

#include "platform/utf8.hpp"

namespace lumivane::report {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Of the well-formed sequences, XML 1.0 refuses only the surrogates (never
// well-formed UTF-8) and the two noncharacters U+FFFE and U+FFFF.
bool forbiddenInXml(std::string_view sequence) { return sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF"; }

}  // namespace

// Both quote characters are escaped too, so one function serves text and quoted attribute values.
std::string escapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = platform::utf8::sequenceLength(text, i);
      // A length of 0 marks a malformed sequence. Stepping one byte keeps the loop moving and
      // resumes at the next byte, so "a", a stray 0xFF and "b" keep both letters around one
      // replacement.
      if (n == 0) {
        out += kReplacement;
        ++i;
      } else if (forbiddenInXml(text.substr(i, n))) {
        out += kReplacement;
        i += n;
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
        // XML 1.0 cannot carry most control characters even as references, so they are replaced,
        // not escaped.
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

void MarkupWriter::start(Trusted tag, std::initializer_list<Attribute> attributes) {
  out_ += '<';
  out_ += tag.view();
  for (const auto& a : attributes) {
    out_ += ' ';
    out_ += a.name.view();
    // HTML allows an attribute without a value; XML does not, so there it is written with one.
    if (a.bare && kind_ == MarkupKind::Html) continue;
    out_ += "=\"";
    out_ += escapeMarkup(a.value);
    out_ += '"';
  }
}

void MarkupWriter::close(Trusted tag) {
  out_ += "</";
  out_ += tag.view();
  out_ += '>';
}

MarkupWriter::Element MarkupWriter::open(Trusted tag, std::initializer_list<Attribute> attributes) {
  start(tag, attributes);
  out_ += '>';
  return Element(this, tag);
}

void MarkupWriter::element(Trusted tag, std::initializer_list<Attribute> attributes, std::string_view text) {
  start(tag, attributes);
  out_ += '>';
  out_ += escapeMarkup(text);
  close(tag);
}

void MarkupWriter::empty(Trusted tag, std::initializer_list<Attribute> attributes) {
  start(tag, attributes);
  out_ += kind_ == MarkupKind::Xml ? "/>" : ">";
}

void MarkupWriter::selfClosed(Trusted tag, std::initializer_list<Attribute> attributes) {
  start(tag, attributes);
  out_ += "/>";
}

void MarkupWriter::text(std::string_view text) { out_ += escapeMarkup(text); }

}  // namespace lumivane::report
