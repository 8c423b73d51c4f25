#pragma once
// Validators of the release-QA records, the shared name and digest rules, the
// input-set digest and the scenario's own digest. First failing rule decides.
#include <string>
#include <string_view>
#include <vector>

#include "releaseqa/artifact_json.hpp"

namespace releaseqa {

// Limits of the scenario's texts and profile.
inline constexpr std::size_t MaxNameBytes = 128;
inline constexpr std::size_t MaxProfileNameBytes = 128;
inline constexpr std::size_t MaxLocaleBytes = 32;
inline constexpr std::size_t MaxProfileTextBytes = 256;
inline constexpr std::size_t MaxActions = 128;
inline constexpr std::int64_t MaxViewport = 16384;

// ^[A-Za-z0-9][A-Za-z0-9_.:-]{0,127}$ over the whole text.
bool namePattern(std::string_view value);
// 64 bytes of 0-9 or a-f.
bool validDigest(std::string_view value);
// At most MaxProfileTextBytes of valid UTF-8 without NUL, CR or LF.
bool profileText(std::string_view value);

Result<void> validateInputs(const Inputs& inputs);
Result<std::string> InputsDigest(const Inputs& inputs);
Result<void> validateSelection(const Selection& selection);
Result<void> validateProfile(const Profile& profile);
Result<void> validateTrace(const std::optional<std::vector<Event>>& events);
// Canonical digest of a copy whose sha256 is the empty text.
std::string scenarioDigest(const Scenario& scenario);
Result<void> Validate(const Scenario& scenario);

}  // namespace releaseqa
