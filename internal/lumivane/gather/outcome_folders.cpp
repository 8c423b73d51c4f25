#include "lumivane/gather/outcome_folders.hpp"

#include <algorithm>
#include <filesystem>

namespace lumivane::gather {

namespace {

namespace fs = std::filesystem;

// A report root (0), its orders/ (1), an order (2); a job's results tree
// is as deep. One more level spares a wrapping folder from a download.
constexpr int kMaxDepth = 3;

constexpr const char* kOutcomeFiles[] = {"run.json", "result.json", "failure.json"};

bool isOutcome(const fs::path& dir) {
  std::error_code ec;
  return std::any_of(std::begin(kOutcomeFiles), std::end(kOutcomeFiles),
                     [&](const char* f) { return fs::exists(fs::symlink_status(dir / f, ec)); });
}

void search(const fs::path& dir, int depth, OutcomeFolders& out) {
  if (isOutcome(dir)) {
    out.folders.push_back(dir.string());
    return;
  }
  if (depth == kMaxDepth) return;
  std::vector<fs::path> dirs;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    if (fs::is_symlink(status)) {
      if (fs::is_directory(it->path(), ec)) out.links.push_back(it->path().string());
    } else if (fs::is_directory(status)) {
      dirs.push_back(it->path());
    }
  }
  std::sort(dirs.begin(), dirs.end());
  for (const auto& d : dirs) search(d, depth + 1, out);
}

}  // namespace

platform::Result<OutcomeFolders> findOutcomes(const std::vector<std::string>& roots) {
  OutcomeFolders out;
  for (const auto& root : roots) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(root, ec))) return platform::fail(root + ": not a folder");
    search(fs::path(root).lexically_normal(), 0, out);
  }
  return out;
}

}  // namespace lumivane::gather
