// The BMFont descriptor in its two text forms. Both are a list of tags, each
// a name and key=value attributes: a line "char id=48 x=0 ..." in the text
// form, an element <char id="48" x="0" .../> in the XML one. Each form is
// read into that list, and one reading turns the list into metrics.
#include <charconv>
#include <optional>

#include "lumivane/image/bitmap_font.hpp"
#include "platform/utf8.hpp"

namespace lumivane::image {

// loadBitmapFont looks for this text at the start of a parser's reason, to say it only once.
const Error ErrBitmapFont{"image: not a bitmap font that can be used"};

namespace {

// Coordinates and offsets beyond this are no atlas (pages are at most
// kMaxEdge a side); the bound keeps every later sum far from overflow.
constexpr std::int64_t kMaxMetric = 1 << 16;
constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

// What both readers produce. Attributes stay in written order and a repeated key is kept, though
// attribute() finds only the first; line counts from 1 and serves the error messages.
struct Tag {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::size_t line = 0;
};

Error malformed(std::size_t line, std::string_view reason) {
  return platform::wrapReason(ErrBitmapFont, "line " + std::to_string(line) + ": " + std::string(reason));
}

// Counting '\r' as a blank lets files with CRLF line ends read the same as those with LF. Bytes of
// multi-byte UTF-8 characters are neither blanks nor name characters here.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == ':' || c == '.';
}

std::size_t lineAt(std::string_view text, std::size_t pos) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < pos && i < text.size(); ++i) line += text[i] == '\n' ? 1 : 0;
  return line;
}

// "char id=32 x=0 ... letter=" "" one line per tag; values are quoted when
// they hold blanks, and the form has no escapes.
Result<std::vector<Tag>> readTextTags(std::string_view text) {
  std::vector<Tag> tags;
  std::size_t lineNo = 0;
  // A last line without a newline ends at the text's end. Blank lines yield no tag but are
  // counted, so reported line numbers match the file.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    std::size_t i = 0;
    auto skipSpace = [&] {
      while (i < line.size() && isSpace(line[i])) ++i;
    };
    skipSpace();
    if (i == line.size()) continue;
    Tag tag;
    tag.line = lineNo;
    while (i < line.size() && isNameChar(line[i])) tag.name += line[i++];
    if (tag.name.empty()) return platform::fail(malformed(lineNo, "no tag name"));
    // Blanks are skipped before the end test on each round, so trailing ones do not count as the
    // start of another attribute.
    for (skipSpace(); i < line.size(); skipSpace()) {
      std::string key;
      while (i < line.size() && isNameChar(line[i])) key += line[i++];
      if (key.empty() || i == line.size() || line[i] != '=')
        return platform::fail(malformed(lineNo, "expected key=value"));
      ++i;
      std::string value;
      // Only a quote right after '=' opens a quoted value. Otherwise the value runs to the next
      // blank and may be empty, which is left for the attribute's reader to judge.
      if (i < line.size() && line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos) return platform::fail(malformed(lineNo, "unterminated quoted value"));
        value = line.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        while (i < line.size() && !isSpace(line[i])) value += line[i++];
      }
      tag.attributes.emplace_back(std::move(key), std::move(value));
    }
    tags.push_back(std::move(tag));
  }
  return tags;
}

// The five predefined entities and character references, as XML has them.
Result<std::string> decodeEntities(std::string_view raw, std::size_t line) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    const std::size_t semi = raw.find(';', i);
    if (semi == std::string_view::npos) return platform::fail(malformed(line, "unterminated entity"));
    const std::string_view name = raw.substr(i + 1, semi - i - 1);
    // Stands on the ';' so that the loop's own step moves past it.
    i = semi;
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool named = false;
    for (const auto& [entity, c] : kNamed) {
      if (name == entity) out += c, named = true;
    }
    if (named) continue;
    std::uint32_t cp = 0;
    // "&#x30;" is hexadecimal with digits "30" and "&#48;" decimal with digits "48"; both give 48,
    // the character 0. A bare "#x" is too short to count as hexadecimal, so its "x" is refused as
    // a decimal digit.
    const bool hex = name.size() > 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X');
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // The number must use up all the digits, so "&#4a;" is refused. Zero and surrogates are no
    // characters to encode; a number too big for cp leaves it at zero and is refused by the same
    // test.
    if (name.empty() || name[0] != '#' || digits.empty() ||
        std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10).ptr !=
            digits.data() + digits.size() ||
        cp == 0 || cp > kMaxCodePoint || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return platform::fail(malformed(line, "unknown entity &" + std::string(name) + ";"));
    }
    platform::utf8::append(out, cp);
  }
  return out;
}

// The elements of the XML form, in document order, nesting ignored: the
// font's tags are told apart by name alone.
Result<std::vector<Tag>> readXmlTags(std::string_view text) {
  std::vector<Tag> tags;
  std::size_t i = 0;
  // Moves i just past the next `close`, or returns false and leaves i where it was.
  auto skipPast = [&](std::string_view close) -> bool {
    const std::size_t at = text.find(close, i);
    if (at == std::string_view::npos) return false;
    i = at + close.size();
    return true;
  };
  // Jumps from one '<' to the next, so character data between elements is passed over. Each branch
  // must leave i beyond the markup it read, or the same '<' would be found again.
  while ((i = text.find('<', i)) != std::string_view::npos) {
    const std::size_t line = lineAt(text, i);
    const std::string_view rest = text.substr(i);
    bool closed = true;
    // The comment test has to come before the general "<!" one: a comment may contain '>', and
    // stopping there would read the rest of it as markup.
    if (rest.starts_with("<?")) {
      closed = skipPast("?>");
    } else if (rest.starts_with("<!--")) {
      closed = skipPast("-->");
    } else if (rest.starts_with("<!") || rest.starts_with("</")) {
      closed = skipPast(">");
    } else {
      ++i;
      Tag tag;
      tag.line = line;
      while (i < text.size() && isNameChar(text[i])) tag.name += text[i++];
      if (tag.name.empty()) return platform::fail(malformed(line, "no element name"));
      for (;;) {
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size()) return platform::fail(malformed(line, "unterminated element"));
        if (text[i] == '>') {
          ++i;
          break;
        }
        // An element closed by "/>" and one closed by '>' give the same tag, since closing tags
        // are skipped and nesting is not tracked.
        if (text.substr(i).starts_with("/>")) {
          i += 2;
          break;
        }
        std::string key;
        while (i < text.size() && isNameChar(text[i])) key += text[i++];
        while (i < text.size() && isSpace(text[i])) ++i;
        if (key.empty() || i >= text.size() || text[i] != '=')
          return platform::fail(malformed(line, "expected key=\"value\""));
        ++i;
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) {
          return platform::fail(malformed(line, "attribute value not quoted"));
        }
        // The value ends at the same kind of quote that opened it, so the other kind may appear
        // inside.
        const std::size_t close = text.find(text[i], i + 1);
        if (close == std::string_view::npos) return platform::fail(malformed(line, "unterminated attribute value"));
        // Entities are decoded only after the closing quote is found, so a &quot; in the value
        // does not end it.
        LV_ASSIGN_OR_RETURN(std::string value, decodeEntities(text.substr(i + 1, close - i - 1), line));
        i = close + 1;
        tag.attributes.emplace_back(std::move(key), std::move(value));
      }
      tags.push_back(std::move(tag));
    }
    if (!closed) return platform::fail(malformed(line, "unterminated markup"));
  }
  return tags;
}

// The first attribute of that name, or null when there is none. The pointer is into the tag and
// lasts as long as it does.
const std::string* attribute(const Tag& tag, std::string_view key) {
  for (const auto& [k, v] : tag.attributes) {
    if (k == key) return &v;
  }
  return nullptr;
}

// The fallback stands in only for a missing attribute; one that is present but malformed is still
// an error. The number must fill the whole value, so "12px", "+3" and " 3" are refused. The bound
// is inclusive: 65536 passes, 65537 does not.
Result<std::int64_t> integer(const Tag& tag, std::string_view key, std::optional<std::int64_t> fallback = {}) {
  const std::string* value = attribute(tag, key);
  if (value == nullptr) {
    if (fallback) return *fallback;
    return platform::fail(malformed(tag.line, tag.name + " has no " + std::string(key)));
  }
  std::int64_t n = 0;
  const char* end = value->data() + value->size();
  if (value->empty() || std::from_chars(value->data(), end, n).ptr != end || n < -kMaxMetric || n > kMaxMetric) {
    return platform::fail(
        malformed(tag.line, tag.name + " " + std::string(key) + "=" + *value + " is no integer in range"));
  }
  return n;
}

Result<std::int64_t> nonNegative(const Tag& tag, std::string_view key) {
  LV_ASSIGN_OR_RETURN(const std::int64_t n, integer(tag, key));
  if (n < 0) return platform::fail(malformed(tag.line, tag.name + " " + std::string(key) + " is negative"));
  return n;
}

Result<std::uint32_t> codePoint(const Tag& tag, std::string_view key) {
  LV_ASSIGN_OR_RETURN(const std::int64_t n, integer(tag, key));
  if (n < 0 || n > kMaxCodePoint)
    return platform::fail(malformed(tag.line, tag.name + " " + std::string(key) + " is no code point"));
  return static_cast<std::uint32_t>(n);
}

// The cell's position and size may not be negative, while offsets and advance may be. Whether the
// cell fits its page cannot be told yet, as the page images are unread; checkCells does that after
// loading.
Result<BitmapGlyph> readGlyph(const Tag& tag, std::size_t pages) {
  BitmapGlyph g;
  LV_ASSIGN_OR_RETURN(g.x, nonNegative(tag, "x"));
  LV_ASSIGN_OR_RETURN(g.y, nonNegative(tag, "y"));
  LV_ASSIGN_OR_RETURN(g.width, nonNegative(tag, "width"));
  LV_ASSIGN_OR_RETURN(g.height, nonNegative(tag, "height"));
  LV_ASSIGN_OR_RETURN(g.xoffset, integer(tag, "xoffset"));
  LV_ASSIGN_OR_RETURN(g.yoffset, integer(tag, "yoffset"));
  LV_ASSIGN_OR_RETURN(g.xadvance, integer(tag, "xadvance"));
  LV_ASSIGN_OR_RETURN(const std::int64_t page, integer(tag, "page", 0));
  // renderBitmapText and checkCells index the pages with this number unchecked, so it must be
  // below the count: with pages=2, only 0 and 1 pass.
  if (page < 0 || static_cast<std::size_t>(page) >= pages)
    return platform::fail(malformed(tag.line, "char on no declared page"));
  g.page = static_cast<std::size_t>(page);
  LV_ASSIGN_OR_RETURN(const std::int64_t channel, integer(tag, "chnl", 15));
  if (channel != 1 && channel != 2 && channel != 4 && channel != 8 && channel != 15) {
    return platform::fail(malformed(tag.line, "chnl is none of 1, 2, 4, 8, 15"));
  }
  g.channel = static_cast<int>(channel);
  return g;
}

// Reads the tags twice. The first pass finds the one common tag, whose page count the second needs
// to check page ids and glyphs, so common may stand anywhere in the descriptor. Tags of other
// names, such as "chars" or "kernings", are ignored.
Result<BitmapFontMetrics> readMetrics(const std::vector<Tag>& tags) {
  BitmapFontMetrics m;
  const Tag* common = nullptr;
  for (const Tag& tag : tags) {
    if (tag.name == "info" && attribute(tag, "face") != nullptr) m.face = *attribute(tag, "face");
    if (tag.name == "common") {
      if (common != nullptr) return platform::fail(malformed(tag.line, "a second common"));
      common = &tag;
    }
  }
  if (common == nullptr) return platform::fail(platform::wrapReason(ErrBitmapFont, "no common line"));
  LV_ASSIGN_OR_RETURN(m.lineHeight, nonNegative(*common, "lineHeight"));
  LV_ASSIGN_OR_RETURN(m.base, nonNegative(*common, "base"));
  LV_ASSIGN_OR_RETURN(const std::int64_t pages, nonNegative(*common, "pages"));
  if (pages < 1 || static_cast<std::size_t>(pages) > kMaxBitmapFontPages) {
    return platform::fail(malformed(common->line, "pages must be 1 to " + std::to_string(kMaxBitmapFontPages)));
  }
  // An empty name marks a page not yet given. That is why an empty file is refused below, why a
  // filled slot means a repeated id, and how the last loop finds gaps.
  m.pageFiles.resize(static_cast<std::size_t>(pages));

  for (const Tag& tag : tags) {
    if (tag.name == "page") {
      LV_ASSIGN_OR_RETURN(const std::int64_t id, nonNegative(tag, "id"));
      const std::string* file = attribute(tag, "file");
      if (id >= pages) return platform::fail(malformed(tag.line, "page id beyond the pages declared"));
      if (file == nullptr || file->empty()) return platform::fail(malformed(tag.line, "page has no file"));
      std::string& slot = m.pageFiles[static_cast<std::size_t>(id)];
      if (!slot.empty()) return platform::fail(malformed(tag.line, "page id given twice"));
      slot = *file;
    } else if (tag.name == "char") {
      LV_ASSIGN_OR_RETURN(const std::uint32_t id, codePoint(tag, "id"));
      LV_ASSIGN_OR_RETURN(const BitmapGlyph glyph, readGlyph(tag, m.pageFiles.size()));
      // emplace leaves an existing glyph in place and reports false, so a repeated id is caught
      // rather than overwritten.
      if (!m.glyphs.emplace(id, glyph).second) return platform::fail(malformed(tag.line, "char id given twice"));
      // Tested after the insertion, so exactly kMaxBitmapFontGlyphs glyphs are still accepted.
      if (m.glyphs.size() > kMaxBitmapFontGlyphs) return platform::fail(malformed(tag.line, "too many chars"));
    } else if (tag.name == "kerning") {
      LV_ASSIGN_OR_RETURN(const std::uint32_t first, codePoint(tag, "first"));
      LV_ASSIGN_OR_RETURN(const std::uint32_t second, codePoint(tag, "second"));
      LV_ASSIGN_OR_RETURN(const std::int64_t amount, integer(tag, "amount"));
      // A repeated pair keeps its last amount, as engines that fill a map do.
      m.kernings[{first, second}] = amount;
      // The map's size counts distinct pairs; repeats do not use up the cap.
      if (m.kernings.size() > kMaxBitmapFontKernings) return platform::fail(malformed(tag.line, "too many kernings"));
    }
  }
  for (std::size_t id = 0; id < m.pageFiles.size(); ++id) {
    if (m.pageFiles[id].empty()) {
      return platform::fail(platform::wrapReason(ErrBitmapFont, "page " + std::to_string(id) + " is not named"));
    }
  }
  // Without this a descriptor with no glyphs would load, and the failure would show only when text
  // is drawn.
  if (m.glyphs.empty()) return platform::fail(platform::wrapReason(ErrBitmapFont, "no chars"));
  return m;
}

}  // namespace

Result<BitmapFontMetrics> parseBitmapFontDescriptor(std::string_view text) {
  // Comes first so that nothing oversized is scanned.
  if (text.size() > kMaxBitmapFontFileBytes)
    return platform::fail(platform::wrapReason(ErrBitmapFont, "descriptor too large"));
  // Tested ahead of UTF-8, so that a binary descriptor is named as such rather than as badly
  // encoded text.
  if (text.starts_with("BMF"))
    return platform::fail(platform::wrapReason(ErrBitmapFont, "the binary form is not read"));
  if (!platform::utf8::valid(text)) return platform::fail(platform::wrapReason(ErrBitmapFont, "not UTF-8"));
  // The byte order mark has to go before the form is told: it is neither a blank nor '<', so an
  // XML descriptor would be taken for text.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t first = 0;
  while (first < text.size() && isSpace(text[first])) ++first;
  // The first character that is not a blank decides. Empty or blank text goes to the text reader,
  // yields no tags and fails in readMetrics for want of a common line.
  const bool xml = first < text.size() && text[first] == '<';
  LV_ASSIGN_OR_RETURN(const std::vector<Tag> tags, xml ? readXmlTags(text) : readTextTags(text));
  return readMetrics(tags);
}

}  // namespace lumivane::image
