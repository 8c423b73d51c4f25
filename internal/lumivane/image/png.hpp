#pragma once
// PNG through libspng: any valid PNG in, RGBA8 out; RGBA8 in, PNG out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lumivane/image/rgba.hpp"
#include "platform/error.hpp"

namespace lumivane::image {

using platform::Error;
using platform::Result;

// The largest width and height read or written. A page screenshot is at most
// a few thousand pixels a side; the cap bounds the memory a hostile file can
// ask for (4096 x 4096 x 4 bytes = 64 MiB decoded).
inline constexpr std::int64_t kMaxEdge = 4096;
// The most PNG bytes worth reading for one image: a stored (uncompressed)
// PNG of the largest image is 64 MiB plus a few bytes per row and chunk.
inline constexpr std::size_t kMaxPNGBytes = 65 << 20;

extern const Error ErrPNG;  // "image: not a PNG that can be read"

// Decodes any colour type and bit depth to RGBA8 (transparency applied,
// gamma left as stored, so decoded pixels are the file's own). Malformed
// data, a bad checksum, or an image over kMaxEdge a side gives ErrPNG.
Result<Rgba> decodePNG(std::string_view png);

// Lossless RGBA8 PNG. ErrPNG when the buffer's size does not match its
// width and height or a side is zero or over kMaxEdge.
Result<std::string> encodePNG(const Rgba& image);

}  // namespace lumivane::image
