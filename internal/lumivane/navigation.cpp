/*
 * Builds the URL that opens a work's entry under an origin, with the replay's settings as query
 * parameters. The entry is cut into path and fragment, and each is decoded first, which also
 * checks it, before it is joined to the URL. The query comes from the scenario and the viewport
 * width alone. The joined text must still parse as a URI before it is returned.
 */
#include "lumivane/navigation.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <array>
#include <utility>

namespace lumivane {

namespace {

const Error ErrInvalidEscape{"invalid URL escape"};
const Error ErrControlCharacter{"invalid control character in URL"};

constexpr boost::urls::grammar::lut_chars kPathKeep =
    boost::urls::unreserved_chars + "$&+,/:;=@";
// Characters that may stand unescaped in a path as given; when the entry
// holds only these (and valid escapes) it is used as written.
constexpr boost::urls::grammar::lut_chars kPathValidEncoded =
    boost::urls::unreserved_chars + "!$&'()*+,;=:@[]/%";
constexpr boost::urls::grammar::lut_chars kFragmentKeep =
    boost::urls::unreserved_chars + "$&+,/:;=@!()*?";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks escapes and control characters and gives the decoded text.
Result<std::string> unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return platform::fail(ErrControlCharacter);
    if (c == '%') {
      // Both hex digits must exist: in "a%2", i is 1 and i + 2 equals the size 3, so the escape is
      // refused before s[i + 2] is read.
      if (i + 2 >= s.size()) return platform::fail(ErrInvalidEscape);
      int hi = hexValue(s[i + 1]);
      int lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return platform::fail(ErrInvalidEscape);
      // The control check above sees only raw characters, so "%0a" passes and decodes to a newline
      // here.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string escapeWith(std::string_view decoded, const boost::urls::grammar::lut_chars& keep) {
  return boost::urls::encode(decoded, keep);
}

// Only unreserved characters stand as they are, so a value cannot end its own parameter: "a b&c"
// becomes "a+b%26c".
std::string queryEscape(std::string_view v) {
  boost::urls::encoding_opts opt;
  opt.space_as_plus = true;
  return boost::urls::encode(v, boost::urls::unreserved_chars, opt);
}

}  // namespace

Result<std::string> navigationURL(std::string_view origin, const Work& work, std::int64_t viewportWidth) {
  std::string_view entry = work.entry;
  std::string_view fragment;
  bool hasFragment = false;
  // The fragment must come off before the query: in "a#b?c" the question mark belongs to the
  // fragment and has to stay there.
  if (auto hash = entry.find('#'); hash != std::string_view::npos) {
    fragment = entry.substr(hash + 1);
    entry = entry.substr(0, hash);
    hasFragment = true;
  }
  // The entry's own query is dropped, so the parameters added below form the only one.
  if (auto q = entry.find('?'); q != std::string_view::npos) entry = entry.substr(0, q);

  const std::string rawPath = "/" + std::string(entry);
  // Needed even when the path is used as written: "a%2" holds only permitted characters, and just
  // the decoding finds its broken escape.
  auto decodedPath = unescape(rawPath);
  if (!decodedPath) return platform::fail(decodedPath.error());
  // Keeping the written form preserves escapes that a round trip would lose: "a%2Fb" would decode
  // and come back as "a/b".
  bool usableAsWritten = true;
  for (char c : rawPath) {
    if (!kPathValidEncoded(c)) usableAsWritten = false;
  }
  std::string url(origin);
  url += usableAsWritten ? rawPath : escapeWith(*decodedPath, kPathKeep);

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
  // Tests the flag rather than the text, so an entry ending in a bare "#" keeps it.
  if (hasFragment) {
    auto decodedFragment = unescape(fragment);
    if (!decodedFragment) return platform::fail(decodedFragment.error());
    url.push_back('#');
    url += escapeWith(*decodedFragment, kFragmentKeep);
  }
  // A URI needs a scheme, so an origin without one fails here.
  if (!boost::urls::parse_uri(url)) return platform::fail("invalid navigation URL");
  return url;
}

}  // namespace lumivane
