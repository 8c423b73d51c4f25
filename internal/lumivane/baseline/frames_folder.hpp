#pragma once
// The frames a run kept beside its result: the files of its "frames" folder
// whose names are frame names (frame_name.hpp), and the digest that binds
// their list to the run record. One listing rule for every reader: a frame
// is a regular file (not a link) whose name parseFrameName reads; anything
// else in the folder is a stray, which the binding refuses (nothing may ride
// along unbound) and the baseline leaves alone.
#include <optional>
#include <string>
#include <vector>

#include "lumivane/baseline/frame_name.hpp"
#include "platform/error.hpp"

namespace lumivane::baseline {

using platform::Result;

inline constexpr const char* kFramesFolder = "frames";

struct FrameFile {
  std::string name;  // a frame name: readers take its fields from parseFrameName
  std::string png;
};

struct FrameListing {
  std::vector<std::string> names;   // frame names, in name order
  std::vector<std::string> strays;  // everything else in the folder
};

// The listing of the folder `framesDir` itself; absent when there is none.
// Refused when it is no directory, or holds more entries than any run keeps.
Result<std::optional<FrameListing>> listFramesFolder(const std::string& framesDir);

// The frame names of `dir`/frames, in name order; absent when there is no
// such folder. A stray is an error.
Result<std::optional<std::vector<std::string>>> frameNamesIn(const std::string& dir);

// The bytes of the frame `name` in `dir`/frames.
Result<std::string> readFrame(const std::string& dir, const std::string& name);

// The frames in `dir`/frames, in name order, with their bytes; absent when
// there is no such folder. A stray is an error.
Result<std::optional<std::vector<FrameFile>>> framesIn(const std::string& dir);

// SHA-256 over one line per frame, "name sha256\n", in the given order;
// empty for no frames at all, so a run without frames records nothing.
std::string framesDigest(const std::vector<FrameFile>& frames);

// framesDigest of the frames in `dir`, empty when it has none.
Result<std::string> framesDigestIn(const std::string& dir);

}  // namespace lumivane::baseline
