#pragma once
// PNG through libspng: any valid PNG in, RGBA8 out; RGBA8 in, PNG out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lumivane/image/rgba.hpp"
#include "platform/error.hpp"

struct spng_ctx;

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

// A PNG decoded row by row, as far as its reader needs: a comparison decided
// in the first rows never inflates the rest, which is most of a decode's
// cost. Any valid PNG as decodePNG takes it (an interlaced one is decoded
// whole at once). `png` must outlive it.
class PNGRows {
 public:
  static Result<PNGRows> open(std::string_view png);
  // The image as decoded so far: rows from rowsDecoded() on are zero.
  const Rgba& image() const { return image_; }
  std::int64_t rowsDecoded() const { return decoded_; }
  // Whether a decode has failed: the image is then not readable.
  bool broken() const { return broken_; }
  // Decodes through row `row` (clamped to the last); ErrPNG when the data
  // ends or breaks before it.
  Result<void> decodeThrough(std::int64_t row);

 private:
  struct CtxFree {
    void operator()(spng_ctx* ctx) const;
  };
  std::unique_ptr<spng_ctx, CtxFree> ctx_;
  Rgba image_;
  std::int64_t decoded_ = 0;
  bool broken_ = false;
};

// Whether every chunk of `png` is whole and matches its checksum, through
// IEND, without inflating the image: what a reader that stops after the
// rows it needs still knows of the rest (a file cut short or damaged).
// ErrPNG, naming the first chunk that is not.
Result<void> checkPNGChunks(std::string_view png);

// Lossless RGBA8 PNG. ErrPNG when the buffer's size does not match its
// width and height or a side is zero or over kMaxEdge.
Result<std::string> encodePNG(const Rgba& image);

}  // namespace lumivane::image
