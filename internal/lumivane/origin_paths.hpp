#pragma once
// How the origin reads a request target and names the replay path.
#include <optional>
#include <string>
#include <string_view>

#include "releaseqa/records.hpp"

namespace lumivane::origin {

struct Target {
  std::string path;         // percent-decoded; may hold any byte, "/" from %2F included
  std::string escapedPath;  // as sent when that is a valid encoding of `path`, else the standard encoding
  bool hasQuery = false;    // a non-empty text after the first "?"
  // Only for the absolute form "http://host:port/path": its authority,
  // which stands in for the Host header.
  std::optional<std::string> authority;
};

// Origin form ("/path?query") or absolute form ("http://authority/path?query").
// Nothing for any other form or for a malformed percent escape in the path.
std::optional<Target> parseTarget(std::string_view target);

// "/rgs/bet/replay/" and the game identifier, revision, mode and book
// identifier, each encoded as a single path segment.
std::string replayPath(const releaseqa::Scenario& scenario);

// The segment encoding of the replay path: letters, digits and -_.~$&+:=@ as
// they are, every other byte as % and two upper-case hexadecimal digits.
std::string encodeSegment(std::string_view segment);

}  // namespace lumivane::origin
