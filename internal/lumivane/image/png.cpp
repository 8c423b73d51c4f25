#include "lumivane/image/png.hpp"

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace lumivane::image {

const Error ErrPNG{"image: not a PNG that can be read"};

namespace {

// Ancillary chunks (text, profiles) are not needed and are bounded so that a
// file cannot make the decoder hold much besides the image.
constexpr std::size_t kMaxChunkBytes = 1 << 20;
constexpr std::size_t kMaxChunkCacheBytes = 4 << 20;

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

struct BufferFree {
  void operator()(void* p) const { std::free(p); }
};

Error pngError(int rc) { return platform::wrapReason(ErrPNG, spng_strerror(rc)); }

bool validSize(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxEdge && height <= kMaxEdge;
}

// Reads the header of `png` into a new decoder, within the limits every
// decode starts with.
Result<spng_ihdr> readHeader(spng_ctx* ctx, std::string_view png) {
  if (png.size() > kMaxPNGBytes) return platform::fail(platform::wrapReason(ErrPNG, "file too large"));
  if (ctx == nullptr) return platform::fail(platform::wrapReason(ErrPNG, "out of memory"));
  if (int rc = spng_set_image_limits(ctx, kMaxEdge, kMaxEdge); rc != 0) return platform::fail(pngError(rc));
  if (int rc = spng_set_chunk_limits(ctx, kMaxChunkBytes, kMaxChunkCacheBytes); rc != 0) {
    return platform::fail(pngError(rc));
  }
  if (int rc = spng_set_png_buffer(ctx, png.data(), png.size()); rc != 0) return platform::fail(pngError(rc));
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx, &ihdr); rc != 0) return platform::fail(pngError(rc));
  if (!validSize(ihdr.width, ihdr.height))
    return platform::fail(platform::wrapReason(ErrPNG, "image size out of range"));
  return ihdr;
}

// readHeader, then `image` sized for the decode to RGBA8.
Result<spng_ihdr> startDecoding(spng_ctx* ctx, std::string_view png, Rgba& image) {
  LV_ASSIGN_OR_RETURN(const spng_ihdr ihdr, readHeader(ctx, png));
  std::size_t size = 0;
  if (int rc = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size); rc != 0) return platform::fail(pngError(rc));
  image.width = ihdr.width;
  image.height = ihdr.height;
  if (!validSize(image.width, image.height) || size != static_cast<std::size_t>(image.width * image.height * 4)) {
    return platform::fail(platform::wrapReason(ErrPNG, "image size out of range"));
  }
  image.pixels.resize(size);
  return ihdr;
}

Result<void> decodeWhole(spng_ctx* ctx, Rgba& image) {
  if (int rc = spng_decode_image(ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
      rc != 0) {
    return platform::fail(pngError(rc));
  }
  return {};
}

}  // namespace

Result<Rgba> decodePNG(std::string_view png) {
  Ctx ctx(spng_ctx_new(0));
  Rgba out;
  LV_TRY(startDecoding(ctx.get(), png, out));
  LV_TRY(decodeWhole(ctx.get(), out));
  return out;
}

void PNGRows::CtxFree::operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }

Result<PNGRows> PNGRows::open(std::string_view png) {
  PNGRows rows;
  // A reader that stops after the rows it needs never reaches the stream's
  // closing checksum, yet zlib would sum every inflated byte for it; the
  // chunks' own checksums (spng checks them as it reads) still catch bytes
  // that were damaged.
  rows.ctx_.reset(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
  spng_ctx* ctx = rows.ctx_.get();
  LV_ASSIGN_OR_RETURN(const spng_ihdr ihdr, startDecoding(ctx, png, rows.image_));
  // An interlaced image's rows come pass by pass: it is decoded whole.
  if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
    LV_TRY(decodeWhole(ctx, rows.image_));
    rows.decoded_ = rows.image_.height;
    return rows;
  }
  if (int rc = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
      rc != 0) {
    return platform::fail(pngError(rc));
  }
  return rows;
}

Result<void> PNGRows::decodeThrough(std::int64_t row) {
  if (broken_) return platform::fail(platform::wrapReason(ErrPNG, "broken off"));
  const std::int64_t last = std::min(row, image_.height - 1);
  const auto rowBytes = static_cast<std::size_t>(image_.width) * 4;
  while (decoded_ <= last) {
    const int rc = spng_decode_row(ctx_.get(), image_.pixels.data() + decoded_ * rowBytes, rowBytes);
    if (rc != 0 && !(rc == SPNG_EOI && decoded_ == image_.height - 1)) {
      broken_ = true;
      return platform::fail(pngError(rc));
    }
    ++decoded_;
  }
  return {};
}

Result<std::string> encodePNG(const Rgba& image) {
  if (!validSize(image.width, image.height) ||
      image.pixels.size() != static_cast<std::size_t>(image.width * image.height * 4)) {
    return platform::fail(platform::wrapReason(ErrPNG, "pixel buffer does not match its size"));
  }
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return platform::fail(platform::wrapReason(ErrPNG, "out of memory"));
  if (int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1); rc != 0) return platform::fail(pngError(rc));
  // Screenshots are large flat areas, which deflate compresses well without
  // row filters. Measured at zlib level 6 on the fixture game's 1280 x 720
  // screenshot: no filter 29 ms and 152,689 bytes, the adaptive choice of all
  // five filters 93 ms and 176,291 bytes; on a diff image 20 ms and 55,953
  // bytes against 70 ms and 57,191.
  if (int rc = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE); rc != 0) {
    return platform::fail(pngError(rc));
  }
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(image.width);
  ihdr.height = static_cast<std::uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int rc = spng_set_ihdr(ctx.get(), &ihdr); rc != 0) return platform::fail(pngError(rc));
  if (int rc =
          spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
      rc != 0) {
    return platform::fail(pngError(rc));
  }
  std::size_t length = 0;
  int rc = 0;
  std::unique_ptr<void, BufferFree> buffer(spng_get_png_buffer(ctx.get(), &length, &rc));
  if (!buffer) return platform::fail(pngError(rc));
  return std::string(static_cast<const char*>(buffer.get()), length);
}

}  // namespace lumivane::image
