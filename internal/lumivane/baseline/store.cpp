/*
 * Loads a baseline's manifest, lists a run's frame files and gives the verdict on a finished
 * comparison. Each failure here comes back as ErrBaseline with the reason wrapped in, so callers
 * test for one error.
 */
#include "lumivane/baseline/store.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "lumivane/baseline/frame_name.hpp"
#include "platform/files.hpp"

namespace lumivane::baseline {

namespace fs = std::filesystem;

Result<Manifest> loadManifest(const std::string& dir) {
  const std::string path = dir + "/" + kManifestFile;
  std::error_code ec;
  // Only a clean "not there" counts as an empty baseline; when the check itself fails, `ec` is set
  // and the read below goes ahead instead.
  if (!fs::exists(path, ec) && !ec) return Manifest{};
  auto raw = platform::readFileCapped(path, kMaxManifestBytes + 1);
  if (!raw) return platform::fail(platform::wrapReason(ErrBaseline, raw.error().text()));
  return decodeManifest(*raw);
}

Result<std::vector<std::string>> listFrames(const std::string& framesDir) {
  std::vector<std::pair<std::int64_t, std::string>> found;
  std::error_code ec;
  for (fs::directory_iterator it(framesDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (auto parsed = parseFrameName(name); parsed && it->is_regular_file(ec)) {
      found.emplace_back(parsed->position, name);
    }
  }
  if (ec) return platform::fail(platform::wrapReason(ErrBaseline, framesDir + ": " + ec.message()));
  // Pairs sort by numeric position first, so equal positions end up adjacent: 2, 10, 2 becomes 2,
  // 2, 10, and the check below finds the pair.
  std::ranges::sort(found);
  if (std::ranges::adjacent_find(found, {}, [](const auto& f) { return f.first; }) != found.end()) {
    return platform::fail(platform::wrapReason(ErrBaseline, "two frames share a position"));
  }
  std::vector<std::string> names;
  for (auto& f : found) names.push_back(std::move(f.second));
  return names;
}

bool BaselineResult::passed() const {
  auto compared = [](const FrameResult& f) {
    return f.status == FrameResult::Status::Identical || f.status == FrameResult::Status::Similar;
  };
  auto framed = [&](const char* suffix) {
    return std::ranges::any_of(frames, [&](const FrameResult& f) { return compared(f) && f.name.ends_with(suffix); });
  };
  // An event frame on one side only, or one still changing, is not compared
  // (which completions get a settled frame depends on timing), but the final
  // screenshot always is.
  return found && framed("-final.png") &&
         std::ranges::none_of(frames, [](const auto& f) { return f.status == FrameResult::Status::Differs; });
}

}  // namespace lumivane::baseline
