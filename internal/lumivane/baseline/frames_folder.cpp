/*
 * Lists the frames a run kept, reads them, and digests the list. Everything goes through
 * listFramesFolder, which sorts entries into frames and strays; frameNamesIn turns a stray into an
 * error, and both framesIn and framesDigestIn build on that stricter listing. A missing folder
 * travels upward as an empty optional, distinct from an error, until the digest, where it becomes
 * an empty string.
 */
#include "lumivane/baseline/frames_folder.hpp"

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"

namespace lumivane::baseline {

namespace {

namespace fs = std::filesystem;

// The browser's captures stay far below this; it bounds what is read.
constexpr std::size_t kFrameCap = 64u << 20;
// Well above the recorder's own cap, so that a folder stuffed with files is
// refused instead of read.
constexpr std::size_t kMaxEntries = 256;

const platform::Error ErrFramesFolder{"frames folder holds something other than frames"};

}  // namespace

Result<std::optional<FrameListing>> listFramesFolder(const std::string& framesDir) {
  const fs::path folder(framesDir);
  std::error_code ec;
  const auto status = fs::symlink_status(folder, ec);
  if (ec || status.type() == fs::file_type::not_found) return std::optional<FrameListing>();
  // symlink_status does not follow links, so a link that points to a folder is refused here as
  // well.
  if (status.type() != fs::file_type::directory) return platform::fail(ErrFramesFolder);
  FrameListing listing;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Frames and strays count together, and the check runs before the entry is added: 256 entries
    // pass and a 257th refuses the folder.
    if (listing.names.size() + listing.strays.size() >= kMaxEntries) return platform::fail(ErrFramesFolder);
    std::string name = it->path().filename().string();
    // is_regular_file follows a link to its target, so links need the separate test.
    const bool frame = it->is_regular_file() && !it->is_symlink() && parseFrameName(name).has_value();
    (frame ? listing.names : listing.strays).push_back(std::move(name));
  }
  if (ec) return platform::fail(platform::systemError("read " + folder.string(), ec.value()));
  // Directory order is unspecified, and the digest depends on the order of its lines. This is text
  // order, so 1000-final.png comes before 999-ready.png.
  std::ranges::sort(listing.names);
  std::ranges::sort(listing.strays);
  return std::optional<FrameListing>(std::move(listing));
}

Result<std::optional<std::vector<std::string>>> frameNamesIn(const std::string& dir) {
  LV_ASSIGN_OR_RETURN(auto listing, listFramesFolder(dir + "/" + kFramesFolder));
  if (!listing) return std::optional<std::vector<std::string>>();
  if (!listing->strays.empty()) return platform::fail(ErrFramesFolder);
  return std::optional<std::vector<std::string>>(std::move(listing->names));
}

// The name goes into the path as given, so pass one that came from the listing, as framesIn does.
Result<std::string> readFrame(const std::string& dir, const std::string& name) {
  return platform::readFileCapped(dir + "/" + kFramesFolder + "/" + name, kFrameCap);
}

Result<std::optional<std::vector<FrameFile>>> framesIn(const std::string& dir) {
  LV_ASSIGN_OR_RETURN(auto names, frameNamesIn(dir));
  if (!names) return std::optional<std::vector<FrameFile>>();
  std::vector<FrameFile> frames;
  for (auto& name : *names) {
    // The read comes before the move on the next line, which empties `name`.
    LV_ASSIGN_OR_RETURN(auto png, readFrame(dir, name));
    frames.push_back({std::move(name), std::move(png)});
  }
  return std::optional<std::vector<FrameFile>>(std::move(frames));
}

std::string framesDigest(const std::vector<FrameFile>& frames) {
  if (frames.empty()) return {};
  std::string list;
  for (const auto& f : frames) list += f.name + " " + platform::sha256Hex(f.png) + "\n";
  return platform::sha256Hex(list);
}

// Gives the same value as framesDigest over framesIn without holding the images in memory. Line
// format and order must stay equal in both functions, or a digest made by one would not match the
// other.
Result<std::string> framesDigestIn(const std::string& dir) {
  const std::string folder = dir + "/" + kFramesFolder;
  LV_ASSIGN_OR_RETURN(const auto names, frameNamesIn(dir));
  // A missing folder and an empty one give the same empty digest.
  if (!names || names->empty()) return std::string();
  // Each frame streamed through one buffer: a run's frames are megabytes,
  // and a gathering digests thousands of runs.
  std::vector<char> buffer(1 << 16);
  const platform::DescriptorReading how{.buffer = buffer, .limit = static_cast<std::int64_t>(kFrameCap)};
  std::string list;
  for (const auto& name : *names) {
    const std::string path = folder + "/" + name;
    // O_NOFOLLOW makes the open fail if the name has become a link since the listing. The
    // descriptor closes at the end of each round, so one frame is open at a time.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return platform::fail(platform::systemError("open " + path, errno));
    LV_ASSIGN_OR_RETURN(const auto digest, platform::sha256OfDescriptor(fd.get(), how));
    list += name + " " + digest.sha256 + "\n";
  }
  return platform::sha256Hex(list);
}

}  // namespace lumivane::baseline
