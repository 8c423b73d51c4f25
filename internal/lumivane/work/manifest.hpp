#pragma once
// Acceptance rules for the front-end manifest and for relative paths.
#include <string_view>
#include <vector>

#include "lumivane/work/types.hpp"

namespace lumivane {

inline constexpr std::size_t MaxPathBytes = 4096;
inline constexpr std::size_t MaxFrontendFiles = 20000;
inline constexpr std::int64_t MaxFrontendFileBytes = 536870912;
inline constexpr std::int64_t MaxFrontendBytes = 2147483648LL;

bool validPath(std::string_view name);
bool validHash(std::string_view text);
// ErrInvalid at the first rule broken.
Result<void> validateManifest(std::int64_t schema, const std::vector<File>& files);

}  // namespace lumivane
