#pragma once
// SHA-256 (OpenSSL libcrypto), lowercase hexadecimal, and strict standard Base64.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

using Sha256Sum = std::array<std::uint8_t, 32>;

// Incremental SHA-256, for hashing a stream without holding it.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  Sha256Sum finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Sha256Sum sha256(std::string_view bytes);
// Lowercase hexadecimal, two digits per byte, high nibble first.
std::string hexLower(std::string_view bytes);
// SHA-256 of bytes as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// Standard alphabet (+ and /) with mandatory '=' padding; anything else,
// including line breaks and non-zero padding bits, is refused.
Result<std::string> base64Decode(std::string_view text);
std::string base64Encode(std::string_view bytes);

extern const Error ErrBase64;  // "illegal base64 data"

// How to hash an open file: the size of each read (or a buffer to reuse, for
// callers that hash many small files), the most bytes to read in all (a
// caller that wants to notice growth asks for one more than it expects), and
// an optional question asked before each read; when it answers true the
// hashing stops with ErrHashStopped.
struct DescriptorReading {
  std::size_t chunk = 1 << 20;  // when no buffer is given
  std::span<char> buffer;       // when given, its size is the size of each read
  std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  std::function<bool()> stopped;
};

struct DescriptorDigest {
  std::int64_t bytes = 0;
  std::string sha256;  // 64 lowercase hexadecimal digits
};

// SHA-256 of what `fd` holds from its current position to its end (or the
// limit), read in chunks so that no file is held whole. A failed read gives
// the system's error.
Result<DescriptorDigest> sha256OfDescriptor(int fd, const DescriptorReading& how = {});

extern const Error ErrHashStopped;  // "hashing stopped"

}  // namespace platform
