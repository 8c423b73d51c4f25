/*
 * Looks for two things that would make a run fail although the front-end itself is sound: a
 * missing icon, and replay path segments that encodeURIComponent spells differently. The icon
 * check consults the manifest and then scans the entry page with a small tolerant HTML reader,
 * which knows comments, scripts, style sheets and tag attributes but builds no tree. The segment
 * check encodes each value in both ways and compares the results. Findings are returned as text,
 * and nothing here refuses an order.
 */
#include "lumivane/workorder/frontend_traps.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <algorithm>
#include <array>
#include <utility>

#include "lumivane/work/replay_path.hpp"

namespace lumivane::workorder {
namespace {

namespace urls = boost::urls;

// The unreserved set is letters, digits and "-._~"; the five added marks are those that
// encodeURIComponent also leaves alone.
constexpr urls::grammar::lut_chars kComponentKeep = urls::unreserved_chars + "!*'()";
constexpr std::string_view kFavicon = "favicon.ico";

// ASCII letters only and independent of the locale, which is how HTML compares tag and attribute
// names.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// `prefix` must already be lower case, since only the text is folded. `at` may equal the text's
// length but not exceed it, because the unsigned subtraction would wrap round.
bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[at + i]) != prefix[i]) return false;
  }
  return true;
}

std::size_t findNoCase(std::string_view text, std::size_t from, std::string_view needle) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (startsWithNoCase(text, i, needle)) return i;
  }
  return std::string_view::npos;
}

// Whether a tag named `name` (lower case) opens at `at` ("<" included).
bool tagOpens(std::string_view html, std::size_t at, std::string_view name) {
  if (!startsWithNoCase(html, at + 1, name)) return false;
  const std::size_t after = at + 1 + name.size();
  // The name has to end here: "<link>" and "<link rel" count, "<linkage" does not. Text that stops
  // right after the name counts as an opened tag.
  return after == html.size() || isSpace(html[after]) || html[after] == '/' || html[after] == '>';
}

struct Attribute {
  std::string name;  // lower case
  std::string value;
};

// The attributes of the tag whose name ends just before `i`, and the position
// after its ">" (or the end of the text).
std::pair<std::vector<Attribute>, std::size_t> readAttributes(std::string_view html, std::size_t i) {
  std::vector<Attribute> out;
  while (i < html.size()) {
    while (i < html.size() && (isSpace(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') return {out, i + 1};
    Attribute a;
    // A name with no "=" after it is kept with an empty value, as in "<link disabled>".
    while (i < html.size() && !isSpace(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') {
      a.name.push_back(lower(html[i++]));
    }
    while (i < html.size() && isSpace(html[i])) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && isSpace(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i++];
        // A quote that is not closed takes the rest of the text as its value. `i` then lands one
        // past the end, which the outer loop's test takes as finished.
        const std::size_t end = std::min(html.find(quote, i), html.size());
        a.value = html.substr(i, end - i);
        i = end + 1;
      } else {
        while (i < html.size() && !isSpace(html[i]) && html[i] != '>') a.value.push_back(html[i++]);
      }
    }
    if (a.name.empty()) {
      ++i;  // a stray character such as a quote: step over it
      continue;
    }
    out.push_back(std::move(a));
  }
  // A tag cut off by the end of the text still yields the attributes read so far, and the returned
  // position ends the caller's scan.
  return {out, html.size()};
}

// Compares whole words separated by spaces: in "shortcut icon" the second word runs from 9 to 13
// and matches, whereas "apple-touch-icon" is one word of 16 characters and does not.
bool relNamesIcon(std::string_view rel) {
  std::size_t i = 0;
  while (i < rel.size()) {
    while (i < rel.size() && isSpace(rel[i])) ++i;
    const std::size_t start = i;
    while (i < rel.size() && !isSpace(rel[i])) ++i;
    if (i - start == 4 && startsWithNoCase(rel, start, "icon")) return true;
  }
  return false;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  out += text;
  out.push_back('"');
  return out;
}

}  // namespace

// A single pass over the text in which `i` moves forward on each turn, past a comment, a raw
// element, a link tag or one "<", so the loop ends on malformed pages too.
bool hasIconLink(std::string_view html) {
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.substr(i, 4) == "<!--") {
      const std::size_t end = html.find("-->", i + 4);
      // An unclosed comment swallows the rest of the page, so no later link can count.
      if (end == std::string_view::npos) return false;
      i = end + 3;
      continue;
    }
    // Raw text: nothing in it is a tag until the element closes.
    bool skipped = false;
    for (std::string_view raw : {std::string_view("script"), std::string_view("style")}) {
      if (!tagOpens(html, i, raw)) continue;
      // The search ignores case, so "</SCRIPT" closes a "<script". Without an end tag the rest of
      // the page is raw text.
      const std::size_t end = findNoCase(html, i + 1 + raw.size(), "</" + std::string(raw));
      if (end == std::string_view::npos) return false;
      // Lands on the name in the end tag, just past "</", so the next search for "<" does not meet
      // this tag again.
      i = end + 2;
      skipped = true;
      break;
    }
    if (skipped) continue;
    if (!tagOpens(html, i, "link")) {
      ++i;
      continue;
    }
    // Five characters are skipped, "<" and "link", which puts the reader right behind the tag
    // name.
    auto [attributes, next] = readAttributes(html, i + 5);
    for (const Attribute& a : attributes) {
      if (a.name == "rel" && relNamesIcon(a.value)) return true;
    }
    i = next;
  }
  return false;
}

std::vector<std::string> faviconWarnings(const Manifest& manifest, std::string_view entry, std::string_view entryPage) {
  const auto& files = manifest.files;
  // The whole path is compared, so "img/favicon.ico" does not help: the browser asks at the root.
  // A listed icon settles the matter without scanning the page.
  if (std::any_of(files.begin(), files.end(), [](const File& f) { return f.path == kFavicon; })) return {};
  if (hasIconLink(entryPage)) return {};
  return {"no favicon.ico at the front-end's root and no <link rel=\"icon\"> in " + std::string(entry) +
          ": the browser asks for /favicon.ico by itself and the run records the 404 as an error of the game; add "
          "a favicon.ico, or <link rel=\"icon\" href=\"data:,\"> in the entry page (docs/adapter.md)"};
}

// For example, "a b+c" becomes "a%20b%2Bc".
std::string componentEncoding(std::string_view text) { return urls::encode(text, kComponentKeep); }

std::vector<std::string> segmentWarnings(const releaseqa::Scenario& scenario) {
  // Holds pointers into `scenario` rather than copies; they are used only within this call.
  const std::array<std::pair<std::string_view, const std::string*>, 4> segments{{
      {"inputs.gameId", &scenario.inputs.gameId},
      {"inputs.revision", &scenario.inputs.revision},
      {"selection.mode", &scenario.selection.mode},
      {"selection.bookId", &scenario.selection.bookId},
  }};
  std::vector<std::string> out;
  for (const auto& [member, value] : segments) {
    const std::string component = componentEncoding(*value);
    const std::string segment = encodeSegment(*value);
    // Equal spellings mean that a game using either escaping asks for the same path, so there is
    // nothing to warn about.
    if (component == segment) continue;
    out.push_back("member " + quoted(member) + ": " + quoted(*value) + " is " + quoted(segment) +
                  " in the replay path, but encodeURIComponent writes " + quoted(component) +
                  "; a game that builds the path with encodeURIComponent is answered 404 (escape each segment as "
                  "docs/adapter.md shows)");
  }
  return out;
}

}  // namespace lumivane::workorder
