#pragma once
// The navigation URL: the entry page on the replay origin with the query
// that puts the game into replay mode.
#include <string>
#include <string_view>

#include "lumivane/work/types.hpp"

namespace lumivane {

// origin + "/" + entry, path escaped, its query replaced by the ten replay
// parameters (form-encoded, keys in ascending order), fragment kept.
Result<std::string> navigationURL(std::string_view origin, const Work& work, std::int64_t viewportWidth);

}  // namespace lumivane
