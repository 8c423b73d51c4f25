/*
 * Checks PNG encoding, decoding and the chunk check that does not inflate, using small images
 * built in memory. Damaged files are made from a good encoding by flipping a byte, cutting the end
 * or rewriting header fields. Where only the size should be at fault, the header's checksum is
 * computed again, so that the refusal comes from the size and not from the checksum.
 */
#include "lumivane/image/png.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "synthetic.hpp"

namespace {

using namespace lumivane::image;
using namespace lumivane::image::testing;

// CRC-32 as PNG chunks use it, so a test can change a header and keep the
// file otherwise valid.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xffffffffu;
}

// Overwrites four bytes in place, highest first: 70 becomes 0, 0, 0, 70. The string must already
// reach at + 4.
void putBigEndian(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// The IHDR chunk starts right after the 8-byte signature: length (4), type
// (4), width (4), height (4), five one-byte fields, then its CRC.
std::string withHeaderSize(std::string png, std::uint32_t width, std::uint32_t height) {
  putBigEndian(png, 16, width);
  putBigEndian(png, 20, height);
  // The checksum covers the type and the 13 data bytes, 17 from offset 12, and is stored right
  // after them at 29. It must come after both size writes.
  putBigEndian(png, 29, crc32(std::string_view(png).substr(12, 17)));
  return png;
}

// Holds opaque, partly transparent and fully transparent pixels, so a codec that drops or
// premultiplies alpha would show up in the round trip.
Rgba sample() {
  Rgba image = canvas(7, 5, {10, 20, 30});
  fill(image, {2, 1, 3, 2}, {250, 0, 128, 200});
  fill(image, {0, 4, 7, 1}, {0, 0, 0, 0});
  return image;
}

TEST(PNG, RoundTripKeepsEveryPixel) {
  for (const Rgba& image : {sample(), canvas(1, 1, {1, 2, 3, 4}), canvas(1280, 3, {255, 255, 255})}) {
    SCOPED_TRACE(std::to_string(image.width) + "x" + std::to_string(image.height));
    auto png = encodePNG(image);
    ASSERT_TRUE(png.has_value()) << png.error().text();
    EXPECT_EQ(png->substr(1, 3), "PNG");
    auto back = decodePNG(*png);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, image);
  }
}

TEST(PNG, RefusesWhatItCannotRead) {
  const std::string good = *encodePNG(sample());
  std::string badChecksum = good;
  // The last 12 bytes are IEND and the 4 before them the data chunk's checksum, so 20 from the end
  // is still data.
  badChecksum[good.size() - 20] ^= 0x55;  // inside the image data chunk
  struct Case {
    const char* name;
    std::string png;
  } cases[] = {
      {"empty", ""},
      {"not a PNG", std::string("GIF89a\x01\x00\x01\x00", 10)},
      {"signature only", good.substr(0, 8)},
      {"truncated", good.substr(0, good.size() / 2)},
      {"bad checksum", badChecksum},
      {"wider than the cap", withHeaderSize(good, kMaxEdge + 1, 5)},
      {"taller than the cap", withHeaderSize(good, 7, kMaxEdge + 1)},
      {"header larger than its data", withHeaderSize(good, 70, 50)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decodePNG(c.png);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(ErrPNG)) << r.error().text();
  }
}

// Every chunk whole and true to its checksum, through IEND: what is known of
// a file whose image is not inflated.
TEST(PNG, ChunksAreCheckedWithoutInflating) {
  const std::string good = *encodePNG(sample());
  std::string badChecksum = good;
  badChecksum[good.size() - 20] ^= 0x55;  // inside the image data chunk
  std::string hugeLength = good;
  // Offset 8 is the length of the first chunk, which its checksum does not cover. PNG limits a
  // length to 31 bits, and this one is above that.
  putBigEndian(hugeLength, 8, 0xfffffff0u);
  struct Case {
    const char* name;
    std::string png;
    const char* says;  // "" when whole
  } cases[] = {
      {"whole", good, ""},
      {"another size in a valid header", withHeaderSize(good, 70, 50), ""},
      {"bytes after IEND are not looked at", good + "trailing", ""},
      {"not a PNG", std::string("GIF89a\x01\x00\x01\x00", 10), "no PNG signature"},
      {"signature only", good.substr(0, 8), "no IEND chunk"},
      {"cut short", good.substr(0, good.size() / 2), "cut short"},
      {"without its IEND chunk", good.substr(0, good.size() - 12), "no IEND chunk"},
      {"a chunk longer than any", hugeLength, "too long"},
      {"damaged image data", badChecksum, "fails its checksum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = checkPNGChunks(c.png);
    // An empty text stands for success, so one column gives both the verdict and the message.
    EXPECT_EQ(r.has_value(), std::string_view(c.says).empty());
    if (!r) {
      EXPECT_TRUE(r.error().is(ErrPNG));
      EXPECT_NE(r.error().text().find(c.says), std::string::npos) << r.error().text();
    }
  }
}

TEST(PNG, EncodingRefusesABufferThatDoesNotMatchItsSize) {
  Rgba shortBuffer = sample();
  // 7 x 5 pixels need 140 bytes; this leaves 139.
  shortBuffer.pixels.pop_back();
  Rgba tooWide = canvas(1, 1, {0, 0, 0});
  tooWide.width = kMaxEdge + 1;
  // The buffer is grown to match the new width, leaving the cap as the only reason to refuse.
  tooWide.pixels.resize(static_cast<std::size_t>(tooWide.width) * 4);
  for (const Rgba& image : {shortBuffer, Rgba{}, tooWide}) {
    auto r = encodePNG(image);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(ErrPNG));
  }
}

}  // namespace
