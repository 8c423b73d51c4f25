#pragma once
// The manifest of a front-end directory: what the replay origin will be
// allowed to serve, listed the way the origin will open it.
#include <string>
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
Result<Listing> listFrontend(const std::string& dir);

}  // namespace lumivane::workorder
