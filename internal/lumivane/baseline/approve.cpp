#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "lumivane/baseline/store.hpp"
#include "lumivane/image/png.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"

namespace lumivane::baseline {

namespace fs = std::filesystem;

namespace {

Error fileError(const std::string& path, const std::error_code& ec) {
  return platform::wrapReason(ErrBaseline, path + ": " + ec.message());
}

// Removes every file of `folder` that is not one of the approved frames, so
// the folder holds exactly what the manifest lists.
Result<void> removeStale(const std::string& folder, const std::vector<Frame>& frames) {
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (std::ranges::find(frames, name, &Frame::name) == frames.end()) stale.push_back(it->path());
  }
  if (ec) return platform::fail(fileError(folder, ec));
  for (const auto& p : stale) {
    if (!fs::remove(p, ec) && ec) return platform::fail(fileError(p.string(), ec));
  }
  return {};
}

}  // namespace

Result<Entry> approve(const std::string& baselineDir, const Key& key, const std::string& framesDir,
                      const std::vector<std::string>& unsettled, const std::string& runtime) {
  // Orders of one batch approve into the same directory at once: the
  // manifest is read, changed and written under a lock on the directory, so
  // no approval overwrites another's entry.
  std::error_code made;
  fs::create_directories(baselineDir, made);
  if (made) return platform::fail(fileError(baselineDir, made));
  const platform::UniqueFd dir(::open(baselineDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return platform::fail(platform::systemError("open " + baselineDir, errno));
  while (::flock(dir.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return platform::fail(platform::systemError("lock " + baselineDir, errno));
  }
  LV_ASSIGN_OR_RETURN(Manifest manifest, loadManifest(baselineDir));
  LV_ASSIGN_OR_RETURN(std::vector<std::string> names, listFrames(framesDir));
  std::erase_if(names, [&](const std::string& n) { return std::ranges::find(unsettled, n) != unsettled.end(); });
  if (names.empty()) return platform::fail(platform::wrapReason(ErrBaseline, framesDir + " holds no frames"));

  const std::string folder = baselineDir + "/" + folderOf(key);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return platform::fail(fileError(folder, ec));
  std::vector<Frame> frames;
  for (const auto& name : names) {
    LV_ASSIGN_OR_RETURN(const std::string bytes,
                        platform::readFileCapped(framesDir + "/" + name, image::kMaxPNGBytes + 1));
    // An image that cannot be read back would fail every later comparison.
    if (auto decoded = image::decodePNG(bytes); !decoded) {
      return platform::fail(platform::wrapReason(decoded.error(), name));
    }
    // A release branch commits the baseline: its files are readable by all.
    LV_TRY(platform::writeFileShared(folder + "/" + name, bytes));
    frames.push_back({.name = name, .sha256 = platform::sha256Hex(bytes)});
  }
  LV_TRY(removeStale(folder, frames));

  Entry* entry = findEntry(manifest, key);
  if (!entry) entry = &manifest.entries.emplace_back(Entry{.key = key});
  entry->frames = std::move(frames);
  entry->runtime = runtime;
  Entry approved = *entry;
  LV_TRY(platform::writeFileShared(baselineDir + "/" + kManifestFile, writeManifest(std::move(manifest))));
  return approved;
}

}  // namespace lumivane::baseline
