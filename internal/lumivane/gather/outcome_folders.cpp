/*
 * Walks the given roots depth first for folders that hold an outcome. search asks isOutcome about
 * a folder and goes no deeper once it says yes; otherwise it enters the subfolders in name order.
 * A folder that cannot be looked into goes to unsearched with its reason, and the walk carries on
 * with the others.
 */
#include "lumivane/gather/outcome_folders.hpp"

#include <algorithm>
#include <filesystem>

namespace lumivane::gather {

namespace {

namespace fs = std::filesystem;

constexpr const char* kOutcomeFiles[] = {"run.json", "result.json", "failure.json"};
constexpr const char* kTooDeep = "not searched: it holds folders deeper than the gathering looks";

std::string cannotRead(const std::error_code& ec) { return "cannot be read: " + ec.message(); }

// Whether `dir` is an outcome; an error when its entries cannot be looked at
// (a folder without search permission answers every name with EACCES).
bool isOutcome(const fs::path& dir, std::error_code& failure) {
  for (const char* f : kOutcomeFiles) {
    std::error_code ec;
    const auto status = fs::symlink_status(dir / f, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      failure = ec;
      return false;
    }
    // A link of that name counts as well, even a dangling one, since the link's own status is
    // asked.
    if (fs::exists(status)) return true;
  }
  return false;
}

void search(const fs::path& dir, int depth, OutcomeFolders& out) {
  std::error_code ec;
  if (isOutcome(dir, ec)) {
    out.folders.push_back(dir.string());
    return;
  }
  if (ec) {
    out.unsearched.push_back({dir.string(), cannotRead(ec)});
    return;
  }
  std::vector<fs::path> dirs;
  fs::directory_iterator it(dir, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    const auto status = it->symlink_status(entryError);
    if (entryError) {
      out.unsearched.push_back({it->path().string(), cannotRead(entryError)});
    } else if (fs::is_symlink(status)) {
      // A linked folder is noted but not entered, so a link to a parent cannot make the walk
      // endless.
      if (fs::is_directory(it->path(), entryError)) out.links.push_back(it->path().string());
    } else if (fs::is_directory(status)) {
      dirs.push_back(it->path());
    }
  }
  if (ec) {
    out.unsearched.push_back({dir.string(), cannotRead(ec)});
    return;
  }
  if (dirs.empty()) return;
  // A root has depth 0. A folder at the limit is still checked as an outcome, and is reported only
  // when it has subfolders left unvisited.
  if (depth == kMaxOutcomeDepth) {
    out.unsearched.push_back({dir.string(), kTooDeep});
    return;
  }
  std::sort(dirs.begin(), dirs.end());
  for (const auto& d : dirs) search(d, depth + 1, out);
}

}  // namespace

platform::Result<OutcomeFolders> findOutcomes(const std::vector<std::string>& roots) {
  OutcomeFolders out;
  for (const auto& root : roots) {
    std::error_code ec;
    // One bad root fails the whole search, unlike an unreadable folder met on the walk.
    if (!fs::is_directory(fs::symlink_status(root, ec))) return platform::fail(root + ": not a folder");
    search(fs::path(root).lexically_normal(), 0, out);
  }
  return out;
}

}  // namespace lumivane::gather
