#pragma once
// The manifest of a front-end directory: what the replay origin will be
// allowed to serve, listed the way the origin will open it.
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/work/types.hpp"

namespace lumivane::workorder {

struct Listing {
  Manifest manifest;
  std::vector<std::string> warnings;  // files left out, and why
};

// Every regular file beneath `dir`, sorted bytewise by path, with its size
// and SHA-256. A relative symbolic link that stays inside the directory is
// listed under the link's own path, since the origin follows it; a link that
// leads outside, an absolute link, a broken link and a link to a directory
// are refused. Special files (pipes, sockets, devices) are left out with a warning.
// Paths that match one of `exclude` are left out (see excludedBy).
Result<Listing> listFrontend(const std::string& dir, const std::vector<std::string>& exclude = {});

// Whether `rel` (a path relative to the front-end directory, a file's or a
// directory's) matches one of the shell glob patterns, matched with fnmatch
// against the whole relative path: `*`, `?` and `[...]` match any character,
// `/` included, so "*.map" leaves out every source map in every directory and
// "tests" a top-level directory with all beneath it. A leading "./" of a
// pattern is ignored.
bool excludedBy(std::string_view rel, const std::vector<std::string>& exclude);

}  // namespace lumivane::workorder
