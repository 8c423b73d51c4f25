#pragma once
// The path under which the origin serves a work order's saved round. The
// origin answers it and the work-order tool warns about identities a game
// would likely escape differently, so the rule lives with the work order.
#include <string>
#include <string_view>

#include "releaseqa/records.hpp"

namespace lumivane {

// "/rgs/bet/replay/" and the game identifier, revision, mode and book
// identifier, each encoded as a single path segment.
std::string replayPath(const releaseqa::Scenario& scenario);

// The segment encoding of the replay path: letters, digits and -_.~$&+:=@ as
// they are, every other byte as % and two upper-case hexadecimal digits.
std::string encodeSegment(std::string_view segment);

}  // namespace lumivane
