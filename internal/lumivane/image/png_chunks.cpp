/*
 * Walks a PNG held in memory chunk by chunk, from the signature to IEND, comparing stored
 * checksums with computed ones. Each length is tested against the bytes left before anything
 * relies on it, so the checksum and the step to the next chunk stay inside the buffer. The first
 * failure ends the walk.
 */
#include <zlib.h>

#include <cstdint>
#include <string>

#include "lumivane/image/png.hpp"

namespace lumivane::image {

namespace {

constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
// Length, type, then the data and its checksum.
constexpr std::size_t kChunkHead = 8;
constexpr std::size_t kChunkTail = 4;
// A chunk's length is at most 2^31 - 1.
constexpr std::uint32_t kMaxChunkLength = 0x7fffffff;

std::uint32_t bigEndian(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  // Without the unsigned cast, a byte from 0x80 up could sign-extend and overwrite the higher
  // bits.
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

Error chunkError(std::size_t at, const std::string& why) {
  return platform::wrapReason(ErrPNG, "chunk at byte " + std::to_string(at) + " " + why);
}

}  // namespace

Result<void> checkPNGChunks(std::string_view png) {
  if (!png.starts_with(kSignature)) return platform::fail(platform::wrapReason(ErrPNG, "no PNG signature"));
  std::size_t at = kSignature.size();
  while (at < png.size()) {
    if (png.size() - at < kChunkHead + kChunkTail) return platform::fail(chunkError(at, "cut short"));
    const std::uint32_t length = bigEndian(png, at);
    if (length > kMaxChunkLength) return platform::fail(chunkError(at, "too long"));
    // Cannot wrap, as at least 12 bytes are left here: with 20 left, a length of 8 fits and 9 is
    // cut short.
    if (png.size() - at - kChunkHead - kChunkTail < length) return platform::fail(chunkError(at, "cut short"));
    // The checksum covers the type and the data.
    const auto* typed = reinterpret_cast<const Bytef*>(png.data() + at + 4);
    const auto crc = static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), typed, 4 + length));
    if (crc != bigEndian(png, at + kChunkHead + length)) return platform::fail(chunkError(at, "fails its checksum"));
    const std::string_view type = png.substr(at + 4, 4);
    at += kChunkHead + length + kChunkTail;
    // Bytes after IEND are not looked at.
    if (type == "IEND") return {};
  }
  return platform::fail(platform::wrapReason(ErrPNG, "no IEND chunk"));
}

}  // namespace lumivane::image
