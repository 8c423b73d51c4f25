#pragma once
// The release description lumivane-plan reads: the scenario inputs, the bet
// modes with their book libraries, the device profiles and the front end.
#include <cstdint>
#include <string>
#include <vector>

#include "lumivane/workorder/workorder_build.hpp"
#include "releaseqa/records.hpp"

namespace lumivane::plan {

struct ModeSpec {
  std::string mode;
  std::string variant;
  std::string costX100;
  std::string books;    // the library: JSON Lines, plain or zstd
  std::string weights;  // empty: none
  static constexpr auto fields() {
    return std::tuple{json::field("mode", &ModeSpec::mode), json::field("variant", &ModeSpec::variant),
                      json::field("costX100", &ModeSpec::costX100), json::field("books", &ModeSpec::books),
                      json::field("weights", &ModeSpec::weights)};
  }
};

struct Release {
  releaseqa::Inputs inputs;
  std::vector<ModeSpec> modes;
  std::vector<releaseqa::Profile> profiles;
  std::string frontend;
  std::string entry;
  std::int64_t timeoutMs = workorder::kDefaultTimeoutMs;
  static constexpr auto fields() {
    return std::tuple{json::field("inputs", &Release::inputs),     json::field("modes", &Release::modes),
                      json::field("profiles", &Release::profiles), json::field("frontend", &Release::frontend),
                      json::field("entry", &Release::entry),       json::field("timeoutMs", &Release::timeoutMs)};
  }
  // The release file's folder: the paths above are relative to it.
  std::string base;
  std::string resolve(const std::string& path) const;
};

// Strict reading (no unknown members) and every check that can be made
// before a library is read: at least one mode and one profile, valid
// inputs, modes and profiles, a positive cost, distinct mode names and
// profile names, a frontend and an entry. Paths stay as written (the plan
// reports them so); resolve gives the file to open.
Result<Release> readRelease(const std::string& path);

}  // namespace lumivane::plan
