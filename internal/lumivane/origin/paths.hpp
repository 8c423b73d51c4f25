#pragma once
// How the origin reads a request target.
#include <optional>
#include <string>
#include <string_view>

namespace lumivane::origin {

struct Target {
  std::string path;         // percent-decoded; may hold any byte, "/" from %2F included
  std::string escapedPath;  // as sent when that is a valid encoding of `path`, else the standard encoding
  bool hasQuery = false;    // a non-empty text after the first "?"
  // Only for the absolute form ("http://127.0.0.1:40123/path", as a client
  // sends it to a proxy): its scheme in lower case, "://" and its authority
  // as written. It stands in for the Host header.
  std::optional<std::string> origin;
};

// Origin form ("/path?query") or absolute form ("scheme://authority/path?query"),
// read as browsers read URLs: "[", "|" and the like are taken as they are,
// and a "%" that begins no escape stands for itself. Nothing for any other
// form (the asterisk form "*", the authority form of CONNECT) or for a
// control character.
std::optional<Target> parseTarget(std::string_view target);

}  // namespace lumivane::origin
