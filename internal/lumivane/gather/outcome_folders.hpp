#pragma once
// Where the outcomes lie in what came back from the machines: a folder
// holding run.json, result.json or failure.json is one outcome; anything
// else is searched further down (a lumivane-run report's orders/<name>/, a
// job's results/<index>/, either inside the folders an artifact download
// wraps them in), up to kMaxOutcomeDepth folders below the root given.
// Symbolic links are never followed: an outcome behind one is listed apart,
// since it may lead anywhere. Nothing is passed over without a word: a
// folder that cannot be read, or one below the deepest searched that holds
// folders, is listed with why it was not searched.
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace lumivane::gather {

// Far deeper than any layout this project writes (a download of a shard's
// report puts its outcomes four folders down); the bound only keeps a
// pathological tree from being walked without end.
inline constexpr int kMaxOutcomeDepth = 16;

struct UnsearchedFolder {
  std::string path;
  std::string why;
};

struct OutcomeFolders {
  std::vector<std::string> folders;          // in the order given, each root's in name order
  std::vector<std::string> links;            // entries that are symbolic links to folders
  std::vector<UnsearchedFolder> unsearched;  // folders that may hold outcomes nobody read
};

// Refused when a root is not a folder.
platform::Result<OutcomeFolders> findOutcomes(const std::vector<std::string>& roots);

}  // namespace lumivane::gather
