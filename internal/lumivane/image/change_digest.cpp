/*
 * Hashes what differs between two frames into a short hexadecimal identity. changeDigest feeds the
 * frame size and then one record per marked pixel, in row order; sizeChangeDigest feeds only the
 * two sizes.
 */
#include "lumivane/image/change_digest.hpp"

#include <cstring>

#include "lumivane/image/compare.hpp"
#include "platform/hash.hpp"

namespace lumivane::image {

namespace {

// Eight bytes, highest first, so neighbouring numbers cannot run together: 258 becomes six zero
// bytes, then 1 and 2.
void appendNumber(std::string& out, std::int64_t n) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
}

std::string shortHex(platform::Sha256& digest) {
  const platform::Sha256Sum sum = digest.finish();
  const std::string hex = platform::hexLower(std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size()));
  return hex.substr(0, kChangeIdDigits);
}

bool sameSize(const Rgba& a, const Rgba& b) {
  return a.width == b.width && a.height == b.height && a.pixels.size() == b.pixels.size();
}

}  // namespace

std::string changeDigest(const Rgba& expected, const Rgba& actual, const Rgba& diff) {
  // One offset indexes all three images below, so their sizes must agree.
  if (!sameSize(expected, actual) || !sameSize(expected, diff)) return "";
  platform::Sha256 digest;
  std::string head;
  appendNumber(head, expected.width);
  appendNumber(head, expected.height);
  digest.update(head);
  // The size alone already gives a digest, so whether a pixel was marked is tracked apart.
  bool any = false;
  std::string pixel;
  for (std::int64_t y = 0; y < diff.height; ++y) {
    for (std::int64_t x = 0; x < diff.width; ++x) {
      const std::size_t at = static_cast<std::size_t>((y * diff.width + x) * 4);
      if (std::memcmp(&diff.pixels[at], kDifferingMark, 4) != 0) continue;
      any = true;
      pixel.clear();
      appendNumber(pixel, x);
      appendNumber(pixel, y);
      pixel.append(reinterpret_cast<const char*>(&expected.pixels[at]), 4);
      pixel.append(reinterpret_cast<const char*>(&actual.pixels[at]), 4);
      digest.update(pixel);
    }
  }
  return any ? shortHex(digest) : "";
}

std::string sizeChangeDigest(const Rgba& expected, const Rgba& actual) {
  platform::Sha256 digest;
  // The word keeps this input distinct from changeDigest's, which starts with a width.
  std::string sizes = "size";
  for (const std::int64_t n : {expected.width, expected.height, actual.width, actual.height}) appendNumber(sizes, n);
  digest.update(sizes);
  return shortHex(digest);
}

}  // namespace lumivane::image
