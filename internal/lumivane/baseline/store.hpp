#pragma once
// A baseline directory: baseline.json and a folder of approved images per
// key. Comparing a run's frames with it, and approving a run's frames into it.
#include <string>
#include <vector>

#include "lumivane/baseline/manifest.hpp"
#include "lumivane/image/compare.hpp"

namespace lumivane::baseline {

// The manifest of `dir`; an empty one when the directory or its manifest does
// not exist yet. ErrBaseline when it cannot be read or decoded.
Result<Manifest> loadManifest(const std::string& dir);

// The frame files of `framesDir` in position order; other files are left out.
// ErrBaseline when two frames share a position.
Result<std::vector<std::string>> listFrames(const std::string& framesDir);

struct FrameResult {
  enum class Status {
    Identical,   // the same pixels as the approved image
    Similar,     // differs, but within the comparison's limits
    Differs,     // differs beyond them
    NoBaseline,  // the run has this frame, the baseline does not
    NotInRun,    // the baseline has this frame, the run does not
    Unsettled,   // the run's frame was still changing, or taken after the game moved on: not compared
    // Frames are matched by what they show (ready, event index and type,
    // final), not by their position.
  };
  std::string name;  // the run's frame, or the approved one for NotInRun
  Status status = Status::NoBaseline;
  // The approved image compared with (filled for Identical, Similar, Differs).
  std::string approvedFile;
  // Filled for Identical, Similar and Differs.
  image::Comparison comparison;
  // The diff image written for a frame that differs (empty when the sizes
  // differ, so there is nothing to draw on).
  std::string diffFile;
  // For a frame that differs: the identity of what differs
  // (image/change_digest.hpp), the same on every frame showing the same change.
  std::string change;
};

struct BaselineResult {
  // The manifest has an entry for the key. Without one every frame of the
  // run is NoBaseline: missing, which is not a pass.
  bool found = false;
  // The entry's runtime: the browser build its frames were approved with.
  std::string approvedRuntime;
  // Passed: an entry was found, its final screenshot was compared, and no
  // frame differs. Event frames on one side only are listed, not
  // failed: which completions get a frame depends on timing.
  // The run's frames in position order, then the approved frames the run lacks.
  std::vector<FrameResult> frames;
  bool passed() const;
};

// Compares the frames in `framesDir` with the approved images of `key`,
// leaving out the entry's masks besides those in `options`. A frame whose
// file has the approved digest is identical without decoding. For each frame
// that differs, a diff image of the same name goes into `diffDir` (created
// when needed). Errors: ErrBaseline for a bad manifest or an approved image
// that no longer has its digest; image::ErrPNG for a frame that does not decode.
// `unsettled` names the run's frames that were still changing when taken
// (an animation, or the game already on its next event): they are listed,
// never compared, since the same build gives different pictures of them.
Result<BaselineResult> compareFrames(const std::string& baselineDir, const Key& key, const std::string& framesDir,
                                     const std::string& diffDir, const image::CompareOptions& options = {},
                                     const std::vector<std::string>& unsettled = {});

// Makes the frames in `framesDir` the approved images of `key`: copies them
// into the key's folder (removing images no longer approved), and writes the
// entry with their digests, keeping its masks. Every frame must decode.
// The images are written before the manifest, so a failure part way leaves
// the old manifest, which then refuses the replaced images by their digests.
// Frames named in `unsettled` are not approved. `runtime` is the browser
// build the run was made with, kept in the entry.
Result<Entry> approve(const std::string& baselineDir, const Key& key, const std::string& framesDir,
                      const std::vector<std::string>& unsettled = {}, const std::string& runtime = "");

}  // namespace lumivane::baseline
