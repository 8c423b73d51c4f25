#pragma once
// The identity of a change between an approved frame and this run's: a
// digest of the pixels the comparison marked as differing, each by its
// position and its value on both sides, and nothing of the rest of the
// frame. A title drawn in another colour gives the same identity on every
// frame that shows it in the same place, whatever else those frames show,
// so a reviewer reads it once.
#include <string>

#include "lumivane/image/rgba.hpp"

namespace lumivane::image {

// Hexadecimal digits of a change's identity: 64 bits, far more than the
// changes of one release could ever share by chance.
inline constexpr std::size_t kChangeIdDigits = 16;

// The identity of the pixels `diff` (as compare() draws it for `expected`
// and `actual`) marks as differing. Empty when none is marked or the three
// images are not of one size.
std::string changeDigest(const Rgba& expected, const Rgba& actual, const Rgba& diff);

// The identity of a frame drawn at another size, which has no diff: the two
// sizes, so that every frame of a layout that changed size groups together.
std::string sizeChangeDigest(const Rgba& expected, const Rgba& actual);

}  // namespace lumivane::image
