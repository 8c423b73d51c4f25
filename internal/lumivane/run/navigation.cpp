#include "lumivane/run/navigation.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <array>
#include <utility>

#include "platform/web_url.hpp"

namespace lumivane {

namespace {

const Error ErrInvalidEscape{"invalid URL escape"};
const Error ErrControlCharacter{"invalid control character in URL"};
const Error ErrNotAURL{"invalid navigation URL"};

// What a browser escapes in a path and in a fragment before it sends a URL
// (WHATWG's percent-encode sets), besides every byte above 0x7F. Everything
// else stays as the entry has it: "[", "]", "|" and existing escapes too.
constexpr std::string_view kPathEscapes = " \"#<>?`{}";
constexpr std::string_view kFragmentEscapes = " \"<>`";

std::string escapeOnly(std::string_view text, std::string_view escapes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && escapes.find(c) == std::string_view::npos) {
      out.push_back(c);
      continue;
    }
    out.push_back('%');
    out.push_back(kHex[u >> 4]);
    out.push_back(kHex[u & 0xF]);
  }
  return out;
}

std::string queryEscape(std::string_view v) {
  boost::urls::encoding_opts opt;
  opt.space_as_plus = true;
  return boost::urls::encode(v, boost::urls::unreserved_chars, opt);
}

}  // namespace

Result<std::string> navigationURL(std::string_view origin, const Work& work, std::int64_t viewportWidth) {
  const std::string text = std::string(origin) + "/" + work.entry;
  if (platform::hasControlCharacter(text)) return platform::fail(ErrControlCharacter);
  auto parsed = platform::readURL(text);
  if (!parsed || !parsed->authority) return platform::fail(ErrNotAURL);
  // The entry's own query is replaced and never read, so only the path and
  // the fragment must be well escaped.
  if (!platform::validEscapes(parsed->path) || (parsed->fragment && !platform::validEscapes(*parsed->fragment))) {
    return platform::fail(ErrInvalidEscape);
  }
  std::string url = parsed->scheme + "://" + *parsed->authority + escapeOnly(parsed->path, kPathEscapes);

  const auto& s = work.scenario;
  std::string rgs(origin);
  if (rgs.rfind("http://", 0) == 0) rgs.erase(0, 7);
  rgs += "/rgs";
  const std::array<std::pair<const char*, std::string>, 10> params{{
      {"amount", "1000000"},
      {"currency", s.profile.currency},
      {"device", viewportWidth >= 600 ? "desktop" : "mobile"},
      {"event", s.selection.bookId},
      {"game", s.inputs.gameId},
      {"lang", s.profile.language},
      {"mode", s.selection.mode},
      {"replay", "true"},
      {"rgs_url", rgs},
      {"version", s.inputs.revision},
  }};
  char sep = '?';
  for (const auto& [key, value] : params) {
    url.push_back(sep);
    sep = '&';
    url += key;
    url.push_back('=');
    url += queryEscape(value);
  }
  if (parsed->fragment) {
    url.push_back('#');
    url += escapeOnly(*parsed->fragment, kFragmentEscapes);
  }
  return url;
}

}  // namespace lumivane
