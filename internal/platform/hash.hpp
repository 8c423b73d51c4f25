#pragma once
// SHA-256 (OpenSSL libcrypto), lowercase hexadecimal, and strict standard Base64.
#include <array>
#include <cstdint>
#include <memory>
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

}  // namespace platform
