/*
 * Judges one run's frames against the images approved for a key. The manifest gives the approved
 * entry and the folder listing gives the run's names; the two sides are paired by what a frame
 * shows, since positions can shift between runs. A pair with equal hashes is settled at once, and
 * other pairs are decoded and compared as images. A frame without a partner on either side becomes
 * a status in the result, while a file that cannot be read or decoded ends the whole comparison
 * with an error.
 */
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "lumivane/baseline/frame_name.hpp"
#include "lumivane/baseline/store.hpp"
#include "lumivane/image/change_digest.hpp"
#include "lumivane/image/png.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"

namespace lumivane::baseline {

namespace {

// The same cap as approve reads with, so an image that could be approved is not refused here for
// its size.
Result<std::string> readImageFile(const std::string& path) {
  return platform::readFileCapped(path, image::kMaxPNGBytes + 1);
}

Result<image::Rgba> decodeFile(const std::string& bytes, const std::string& name) {
  auto decoded = image::decodePNG(bytes);
  if (!decoded) return platform::fail(platform::wrapReason(decoded.error(), name));
  return decoded;
}

// One run frame against its approved image.
Result<FrameResult> compareFrame(const std::string& baselineFolder, const Frame& approved, const std::string& name,
                                 const std::string& frameBytes, const std::string& diffDir,
                                 const image::CompareOptions& options) {
  FrameResult r{.name = name, .approvedFile = baselineFolder + "/" + approved.name};
  // The hash in the manifest settles this case alone: neither image is decoded and the approved
  // file is not opened.
  if (platform::sha256Hex(frameBytes) == approved.sha256) {
    r.status = FrameResult::Status::Identical;
    r.comparison = {.sameSize = true, .identical = true, .passed = true};
    return r;
  }
  LV_ASSIGN_OR_RETURN(const std::string approvedBytes, readImageFile(baselineFolder + "/" + approved.name));
  // The manifest's hash says what was approved. A file that no longer matches it is an error of
  // the baseline, not a difference the run should be blamed for.
  if (platform::sha256Hex(approvedBytes) != approved.sha256) {
    return platform::fail(platform::wrapReason(ErrBaseline, approved.name + " is not the approved image"));
  }
  LV_ASSIGN_OR_RETURN(const image::Rgba expected, decodeFile(approvedBytes, approved.name));
  LV_ASSIGN_OR_RETURN(const image::Rgba actual, decodeFile(frameBytes, approved.name));
  image::Rgba diff;
  r.comparison = image::compare(expected, actual, options, &diff);
  // Files with different bytes can still end as Identical here, because this judges the decoded
  // images and not their encoding.
  r.status = r.comparison.identical ? FrameResult::Status::Identical
             : r.comparison.passed  ? FrameResult::Status::Similar
                                    : FrameResult::Status::Differs;
  // Images of unequal size get a change digest but no diff image, so diffFile stays empty for
  // them.
  if (r.status == FrameResult::Status::Differs && !r.comparison.sameSize) {
    r.change = image::sizeChangeDigest(expected, actual);
  }
  if (r.status == FrameResult::Status::Differs && r.comparison.sameSize) {
    r.change = image::changeDigest(expected, actual, diff);
    LV_ASSIGN_OR_RETURN(const std::string png, image::encodePNG(diff));
    std::error_code ec;
    std::filesystem::create_directories(diffDir, ec);
    if (ec) return platform::fail(platform::wrapReason(ErrBaseline, diffDir + ": " + ec.message()));
    r.diffFile = diffDir + "/" + name;
    LV_TRY(platform::writeFilePrivate(r.diffFile, png));
  }
  return r;
}

// What a frame shows, without its position (FrameName::identity); every
// name here was read by the listing or the manifest's strict reading.
std::string identity(std::string_view name) {
  const auto parsed = parseFrameName(name);
  return parsed ? parsed->identity() : std::string(name);
}

}  // namespace

Result<BaselineResult> compareFrames(const std::string& baselineDir, const Key& key, const std::string& framesDir,
                                     const std::string& diffDir, const image::CompareOptions& options,
                                     const std::vector<std::string>& unsettled) {
  LV_ASSIGN_OR_RETURN(const Manifest manifest, loadManifest(baselineDir));
  LV_ASSIGN_OR_RETURN(const std::vector<std::string> names, listFrames(framesDir));
  BaselineResult result;
  const Entry* entry = findEntry(manifest, key);
  result.found = entry != nullptr;
  if (entry) result.approvedRuntime = entry->runtime;
  // The entry's masks are added to the caller's, not put in their place, and hold for each frame
  // of this key.
  image::CompareOptions withMasks = options;
  if (entry) {
    for (const auto& m : entry->masks) withMasks.masks.push_back(m.rect());
  }
  const std::string folder = baselineDir + "/" + folderOf(key);
  for (const auto& name : names) {
    // Checked before the lookup, so an unsettled frame is not read or compared. Its name stays in
    // `names`, so its approved counterpart is not reported as NotInRun below.
    if (std::ranges::find(unsettled, name) != unsettled.end()) {
      result.frames.push_back({.name = name, .status = FrameResult::Status::Unsettled});
      continue;
    }
    // A run's 005-event-3-reveal.png pairs with an approved 004-event-3-reveal.png, as both have
    // the identity event-3-reveal. The first approved frame with that identity is taken.
    const Frame* approved = nullptr;
    if (entry) {
      const auto it =
          std::ranges::find_if(entry->frames, [&](const Frame& f) { return identity(f.name) == identity(name); });
      if (it != entry->frames.end()) approved = &*it;
    }
    // Covers both a key with no entry and an entry that lacks this one frame; result.found tells
    // the two apart.
    if (!approved) {
      result.frames.push_back({.name = name, .status = FrameResult::Status::NoBaseline});
      continue;
    }
    LV_ASSIGN_OR_RETURN(const std::string bytes, readImageFile(framesDir + "/" + name));
    LV_ASSIGN_OR_RETURN(FrameResult r, compareFrame(folder, *approved, name, bytes, diffDir, withMasks));
    result.frames.push_back(std::move(r));
  }
  if (entry) {
    for (const auto& f : entry->frames) {
      // The reverse search finds approved frames the run did not keep. They carry the approved
      // name, as there is no run file to name.
      if (std::ranges::none_of(names, [&](const std::string& n) { return identity(n) == identity(f.name); })) {
        result.frames.push_back({.name = f.name, .status = FrameResult::Status::NotInRun});
      }
    }
  }
  return result;
}

}  // namespace lumivane::baseline
