/*
 * Reads the PNG frames kept beside a run's result and reduces them to one digest. framesIn checks
 * the folder and its entries first, collects and sorts the names, and only then reads the
 * contents; framesDigest hashes the resulting list, and framesDigestIn joins the two for callers
 * that need just the digest.
 */
#include "lumivane/verdict/frames_folder.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/files.hpp"

namespace lumivane::verdict {

namespace {

namespace fs = std::filesystem;

// The browser's captures stay far below this; it bounds what is read.
constexpr std::size_t kFrameCap = 64u << 20;
// Well above the recorder's own cap, so that a folder stuffed with files is
// refused instead of read.
constexpr std::size_t kMaxFrames = 256;

const Error ErrFramesFolder{"frames folder holds something other than frames"};

}  // namespace

Result<std::optional<std::vector<FrameFile>>> framesIn(const std::string& dir) {
  const fs::path folder = fs::path(dir) / kFramesFolder;
  std::error_code ec;
  // symlink_status does not follow links, so a "frames" entry that is a link to a directory is
  // refused below.
  const auto status = fs::symlink_status(folder, ec);
  if (ec || status.type() == fs::file_type::not_found) return std::optional<std::vector<FrameFile>>();
  if (status.type() != fs::file_type::directory) return platform::fail(ErrFramesFolder);
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // is_regular_file follows links, hence the separate is_symlink test. The size is tested before
    // adding, so 256 names are accepted and the next entry is refused.
    if (!it->is_regular_file() || it->is_symlink() || !name.ends_with(".png") || names.size() >= kMaxFrames) {
      return platform::fail(ErrFramesFolder);
    }
    names.push_back(name);
  }
  // A failed increment also ends the loop, so ec has to be looked at here to tell a read error
  // from the end of the folder.
  if (ec) return platform::fail(platform::systemError("read " + folder.string(), ec.value()));
  // Directory order is unspecified, and framesDigest depends on order; without the sort the same
  // files could hash differently.
  std::sort(names.begin(), names.end());
  std::vector<FrameFile> frames;
  for (auto& name : names) {
    LV_ASSIGN_OR_RETURN(auto png, platform::readFileCapped((folder / name).string(), kFrameCap));
    frames.push_back({std::move(name), std::move(png)});
  }
  return std::optional<std::vector<FrameFile>>(std::move(frames));
}

std::string framesDigest(const std::vector<FrameFile>& frames) {
  if (frames.empty()) return {};
  std::string list;
  for (const auto& f : frames) list += f.name + " " + Digest(f.png) + "\n";
  return Digest(list);
}

// A missing folder and an empty one both give the empty string; only framesIn tells them apart.
Result<std::string> framesDigestIn(const std::string& dir) {
  LV_ASSIGN_OR_RETURN(const auto frames, framesIn(dir));
  return frames ? framesDigest(*frames) : std::string();
}

}  // namespace lumivane::verdict
