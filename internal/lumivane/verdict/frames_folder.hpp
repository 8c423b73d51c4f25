#pragma once
// The frames a run kept beside its result: the PNG files in its "frames"
// folder, in name order (the names begin with their position), and the
// digest that binds that list to the run record.
#include <optional>
#include <string>
#include <vector>

#include "lumivane/work/types.hpp"

namespace lumivane::verdict {

inline constexpr const char* kFramesFolder = "frames";

struct FrameFile {
  std::string name;
  std::string png;
};

// The frames in `dir`/frames, sorted by name; absent when there is no such
// folder. Anything in it but regular .png files is an error: nothing may
// ride along unbound.
Result<std::optional<std::vector<FrameFile>>> framesIn(const std::string& dir);

// SHA-256 over one line per frame, "name sha256\n", in the given order;
// empty for no frames at all, so a run without frames records nothing.
std::string framesDigest(const std::vector<FrameFile>& frames);

// framesDigest of the frames in `dir`, empty when it has none.
Result<std::string> framesDigestIn(const std::string& dir);

}  // namespace lumivane::verdict
