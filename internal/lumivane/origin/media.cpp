/*
 * Answers what media type a file name's extension stands for. `load` fills the map once from the
 * system's list, and `byExtension` then only reads, trying the fixed table before the map. Both
 * put extensions into lower case through `lowerAscii`; they must go on doing it alike, or entries
 * in the map would no longer be found.
 */
#include "lumivane/origin/media.hpp"

#include <array>
#include <utility>

#include "platform/files.hpp"

namespace lumivane::origin {
namespace {

// The system list is a few tens of kilobytes; anything far larger is not it.
constexpr std::size_t kMaxSystemListBytes = 4 * 1024 * 1024;

using Row = std::pair<std::string_view, std::string_view>;

// Text types carry their charset so a browser never guesses one.
constexpr std::array kOwnTable = {
    Row{"avif", "image/avif"},
    Row{"bmp", "image/bmp"},
    Row{"css", "text/css; charset=utf-8"},
    Row{"gif", "image/gif"},
    Row{"htm", "text/html; charset=utf-8"},
    Row{"html", "text/html; charset=utf-8"},
    Row{"ico", "image/x-icon"},
    Row{"jpeg", "image/jpeg"},
    Row{"jpg", "image/jpeg"},
    Row{"js", "text/javascript; charset=utf-8"},
    Row{"json", "application/json"},
    Row{"m4a", "audio/mp4"},
    Row{"map", "application/json"},
    Row{"mjs", "text/javascript; charset=utf-8"},
    Row{"mp3", "audio/mpeg"},
    Row{"mp4", "video/mp4"},
    Row{"oga", "audio/ogg"},
    Row{"ogg", "audio/ogg"},
    Row{"otf", "font/otf"},
    Row{"pdf", "application/pdf"},
    Row{"png", "image/png"},
    Row{"svg", "image/svg+xml"},
    Row{"ttf", "font/ttf"},
    Row{"txt", "text/plain; charset=utf-8"},
    Row{"wasm", "application/wasm"},
    Row{"wav", "audio/wav"},
    Row{"webm", "video/webm"},
    Row{"webp", "image/webp"},
    Row{"woff", "font/woff"},
    Row{"woff2", "font/woff2"},
    Row{"xml", "text/xml; charset=utf-8"},
};

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A carriage return counts as blank, so a list with CRLF line ends does not leave one stuck to the
// last extension.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits `line` at blanks.
template <class Fn>
void eachWord(std::string_view line, Fn fn) {
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    // Trailing blanks end the loop with an empty span, which is not a word.
    if (i > start) fn(line.substr(start, i - start));
  }
}

}  // namespace

MediaTypes MediaTypes::load(const std::string& systemList) {
  MediaTypes types;
  auto text = platform::readFileCapped(systemList, kMaxSystemListBytes);
  if (!text) return types;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // A last line without a line feed leaves `rest` empty, so the loop ends once that line is
    // handled.
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::string type;
    eachWord(line, [&](std::string_view word) {
      if (type.empty()) {
        if (word.find('/') == std::string_view::npos) return;  // not a "type/subtype" line
        type = word;
        if (type.starts_with("text/") && type.find(';') == std::string::npos) type += "; charset=utf-8";
        return;
      }
      std::string ext;
      for (char c : word) ext += lowerAscii(c);
      types.system_.try_emplace(std::move(ext), type);  // the first line naming an extension wins
    });
  }
  return types;
}

std::string_view MediaTypes::byExtension(std::string_view path) const {
  // Without a slash `rfind` gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  std::string_view name = path.substr(path.rfind('/') + 1);
  std::size_t dot = name.rfind('.');
  // "app.min.js" yields "js" and ".js" does too; "README" and "notes." have no extension.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  std::string ext;
  for (char c : name.substr(dot + 1)) ext += lowerAscii(c);
  for (const Row& row : kOwnTable) {
    if (row.first == ext) return row.second;
  }
  // This view points into the map, so it holds only as long as this object does.
  if (auto it = system_.find(ext); it != system_.end()) return it->second;
  return {};
}

}  // namespace lumivane::origin
