#pragma once
// Where the outcomes lie in what came back from the machines: a folder
// holding run.json, result.json or failure.json is one outcome; anything
// else is searched a few levels down (a lumivane-run report's orders/<name>/,
// a job's results/<index>/). Symbolic links are never followed: an outcome
// behind one is listed apart, since it may lead anywhere.
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace lumivane::gather {

struct OutcomeFolders {
  std::vector<std::string> folders;  // in the order given, each root's in name order
  std::vector<std::string> links;    // entries that are symbolic links to folders
};

// Refused when a root is not a folder.
platform::Result<OutcomeFolders> findOutcomes(const std::vector<std::string>& roots);

}  // namespace lumivane::gather
