#pragma once
// The seed of the stepped clock's randomness (Math.random,
// crypto.getRandomValues, crypto.randomUUID). It is derived from the order's
// baseline key, what stays the same from one build of a game to the next, so
// that every build and every packing of the same round on the same profile
// draws the same numbers and an approved picture of a game that draws stays
// comparable. It deliberately does not follow the build: a build that draws
// in another order, or draws more, shows other pictures.
#include <string>

#include "lumivane/work/types.hpp"

namespace lumivane::visual {

// SHA-256 (lowercase hex) of the canonical form of `baselineKey(work)`.
std::string clockSeedOf(const Work& work);

}  // namespace lumivane::visual
