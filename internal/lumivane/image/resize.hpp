#pragma once
// Smaller copies of an image for showing many of them on one page.
#include <cstdint>

#include "lumivane/image/rgba.hpp"

namespace lumivane::image {

// A copy no wider than `maxWidth`, the aspect ratio kept, each pixel the
// mean of the source pixels it covers (so thin lines fade rather than
// vanish). An image already narrow enough comes back unchanged.
Rgba shrinkToWidth(const Rgba& image, std::int64_t maxWidth);

}  // namespace lumivane::image
