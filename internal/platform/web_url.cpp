/*
 * Takes a URL or a request target apart and copies the pieces into a WebURL. readURL settles the
 * scheme first, because it decides whether a host is required and whether a backslash counts as a
 * slash; takeAuthority then removes the authority from the front of the rest, and
 * splitPathQueryFragment divides what remains. readPathAndQuery goes straight to that last step.
 * Neither reader decodes or checks percent escapes: validEscapes and percentDecode are separate
 * passes for the caller.
 */
#include "platform/web_url.hpp"

#include <algorithm>

#include "platform/ascii.hpp"

namespace platform {
namespace {

// Characters a host name may not hold (WHATWG's forbidden host code points,
// the control characters aside, which are refused for the whole URL).
constexpr std::string_view kForbiddenHost = " #/:<>?@[\\]^|";
constexpr unsigned kMaxPort = 65535;

bool isHex(char c) { return hexDigitValue(c) >= 0; }
bool isSchemeChar(char c) { return isAsciiAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.'; }

// The schemes whose URLs always have a host and read "\" as "/".
bool isSpecial(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// An empty port passes, as the loop never runs. The limit is tested after every digit, so value
// cannot overflow however long the text is: "65536" goes from 6553 to 65536 and is refused there.
bool validPort(std::string_view port) {
  unsigned value = 0;
  for (char c : port) {
    if (!isAsciiDigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > kMaxPort) return false;
  }
  return true;
}

// "host", "host:port", "[v6]" or "[v6]:port"; an empty port is allowed.
bool validHostAndPort(std::string_view text) {
  std::string_view port;
  if (text.starts_with('[')) {
    auto close = text.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : text.substr(1, close - 1)) {
      if (!isHex(c) && c != ':' && c != '.') return false;
    }
    std::string_view after = text.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else {
    std::string_view host = text;
    // The split is at the first colon, so "a:1:2" has the port "1:2", which validPort refuses.
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
    }
    if (host.empty() || host.find_first_of(kForbiddenHost) != std::string_view::npos) return false;
  }
  return validPort(port);
}

// The authority ends at the path, the query or the fragment; user info
// (up to the last "@") is not part of the host.
std::string_view takeAuthority(std::string_view& rest, bool special) {
  std::size_t end = rest.find_first_of(special ? "/\\?#" : "/?#");
  if (end == std::string_view::npos) end = rest.size();
  std::string_view authority = rest.substr(0, end);
  rest.remove_prefix(end);
  // The authority is cut off before this search, so an "@" in the path or query is not mistaken
  // for the end of user info. "a@b@host" leaves "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority;
}

void splitPathQueryFragment(std::string_view rest, bool special, WebURL& out) {
  // The fragment comes off first because a "?" after the "#" belongs to it: "/a#b?c" has the
  // fragment "b?c" and no query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    out.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    out.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  out.path = std::string(rest);
  // Query and fragment are already split off, so their backslashes stay as written.
  if (special) std::replace(out.path.begin(), out.path.end(), '\\', '/');
}

bool isSlash(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

bool validEscapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Decoded bytes are not read again, so "%2541" becomes "%41" and not "A".
    if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
      out.push_back(static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<WebURL> readURL(std::string_view text) {
  if (text.empty() || !isAsciiAlpha(text.front()) || hasControlCharacter(text)) return std::nullopt;
  std::size_t colon = 1;
  while (colon < text.size() && isSchemeChar(text[colon])) ++colon;
  if (colon == text.size() || text[colon] != ':') return std::nullopt;

  WebURL out;
  out.scheme = std::string(text.substr(0, colon));
  // Setting bit 0x20 lowers an ASCII letter, "H" (0x48) to "h" (0x68). This must precede isSpecial
  // and the test for "file", which compare with lower-case names.
  for (char& c : out.scheme) c = static_cast<char>(c | (isAsciiAlpha(c) ? 0x20 : 0));
  std::string_view rest = text.substr(colon + 1);
  const bool special = isSpecial(out.scheme);

  if (out.scheme == "file") {
    // file URLs may have an empty host ("file:///x") and have no port.
    if (rest.size() >= 2 && isSlash(rest[0]) && isSlash(rest[1])) {
      rest.remove_prefix(2);
      out.authority = std::string(takeAuthority(rest, true));
    }
  } else if (special) {
    // Any number of slashes, either way round, may precede the host.
    while (!rest.empty() && isSlash(rest.front())) rest.remove_prefix(1);
    std::string_view authority = takeAuthority(rest, true);
    if (!validHostAndPort(authority)) return std::nullopt;
    out.authority = std::string(authority);
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    out.authority = std::string(takeAuthority(rest, false));
  }
  splitPathQueryFragment(rest, special, out);
  return out;
}

std::optional<WebURL> readPathAndQuery(std::string_view text) {
  if (!text.starts_with('/') || hasControlCharacter(text)) return std::nullopt;
  WebURL out;
  // Scheme and authority stay unset even for "//h/x", which is all path. Passing true applies the
  // backslash rule of http, so "/a\b?c" gives the path "/a/b" and the query "c".
  splitPathQueryFragment(text, true, out);
  return out;
}

}  // namespace platform
