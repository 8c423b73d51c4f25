#pragma once
// Equivalence of a reported event and a saved one: the same JSON value, with
// numbers compared by exact rational value.
#include <string_view>

#include "platform/json_value.hpp"

namespace lumivane {

// True when both texts pass the strict artefact reading, normalise, and their
// trees are equal.
bool sameEvent(std::string_view a, std::string_view b);

}  // namespace lumivane
