/*
 * Turns what is on disk into checked values: a directory's manifest, a folder's frame names
 * ordered by their parsed positions, and the verdict over a finished comparison, which relies on
 * the same name parser.
 */
#include "lumivane/baseline/store.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "lumivane/baseline/frame_name.hpp"
#include "lumivane/baseline/frames_folder.hpp"
#include "platform/files.hpp"

namespace lumivane::baseline {

namespace fs = std::filesystem;

Result<Manifest> loadManifest(const std::string& dir) {
  const std::string path = dir + "/" + kManifestFile;
  std::error_code ec;
  // When the existence check itself fails, for instance on a denied permission, `ec` is set and
  // control goes on to the read, so the trouble isn't mistaken for a new baseline.
  if (!fs::exists(path, ec) && !ec) return Manifest{};
  auto raw = platform::readFileCapped(path, kMaxManifestBytes + 1);
  if (!raw) return platform::fail(platform::wrapReason(ErrBaseline, raw.error().text()));
  return decodeManifest(*raw);
}

Result<std::vector<std::string>> listFrames(const std::string& framesDir) {
  auto listing = listFramesFolder(framesDir);
  if (!listing) return platform::fail(platform::wrapReason(ErrBaseline, framesDir + ": " + listing.error().text()));
  std::vector<std::pair<std::int64_t, std::string>> found;
  if (*listing) {
    // Relies on each listed name parsing; the string is moved only inside emplace_back, after its
    // position was read.
    for (auto& name : (*listing)->names) found.emplace_back(parseFrameName(name)->position, std::move(name));
  }
  // Pairs sort by number first, so 2 precedes 10, and equal positions become neighbours, as
  // adjacent_find needs.
  std::ranges::sort(found);
  if (std::ranges::adjacent_find(found, {}, [](const auto& f) { return f.first; }) != found.end()) {
    return platform::fail(platform::wrapReason(ErrBaseline, "two frames share a position"));
  }
  std::vector<std::string> names;
  for (auto& f : found) names.push_back(std::move(f.second));
  return names;
}

// An Identical final with a NotInRun event passes; an Unsettled final fails even if every event
// matches.
bool BaselineResult::passed() const {
  auto compared = [](const FrameResult& f) {
    return f.status == FrameResult::Status::Identical || f.status == FrameResult::Status::Similar;
  };
  auto isFinal = [](const FrameResult& f) {
    const auto parsed = parseFrameName(f.name);
    return parsed && parsed->kind == FrameName::Kind::Final;
  };
  // An event frame on one side only, or one still changing, is not compared
  // (which completions get a settled frame depends on timing), but the final
  // screenshot always is.
  return found && std::ranges::any_of(frames, [&](const FrameResult& f) { return compared(f) && isFinal(f); }) &&
         std::ranges::none_of(frames, [](const auto& f) { return f.status == FrameResult::Status::Differs; });
}

}  // namespace lumivane::baseline
