/*
 * Hashes bytes with SHA-256 through OpenSSL's EVP interface and converts bytes to and from text.
 * The incremental class owns one digest context for its whole life: update feeds it in order and
 * finish closes it, so one object serves one message. The descriptor reader drives that class with
 * chunks from readSome, while the one-shot functions hash a buffer already in memory. Both ways of
 * getting hexadecimal go through hexLower.
 */
#include "platform/hash.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/io.hpp"

namespace platform {

const Error ErrBase64{"illegal base64 data"};
const Error ErrHashStopped{"hashing stopped"};

// Keeps the OpenSSL type out of the header, which only declares this struct.
struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) {
    // Out of memory inside libcrypto: nothing sensible can continue.
    std::terminate();
  }
}

// Defined here because unique_ptr can delete Impl only where it is a complete type. The context is
// a raw pointer, so it is freed by hand.
Sha256::~Sha256() { EVP_MD_CTX_free(impl_->ctx); }

void Sha256::update(std::string_view bytes) {
  // An empty view may hold a null pointer, and adding no bytes would not change the hash anyway.
  if (!bytes.empty()) EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size());
}

// Ends the message: the context is not initialised again, so neither update nor a second finish
// may follow.
Sha256Sum Sha256::finish() {
  Sha256Sum out{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(impl_->ctx, out.data(), &n);
  return out;
}

Sha256Sum sha256(std::string_view bytes) {
  Sha256Sum out{};
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &n, EVP_sha256(), nullptr);
  return out;
}

std::string hexLower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.resize(bytes.size() * 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Where char is signed, a byte such as 0xAF would be negative and index before the table;
    // unsigned, it gives 'a' and then 'f'.
    auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 15];
  }
  return out;
}

std::string sha256Hex(std::string_view bytes) {
  auto sum = sha256(bytes);
  return hexLower(std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size()));
}

namespace {
// Gives 0 to 63, or -1 for any other character, '=' included, so misplaced padding is refused as
// an illegal character.
int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

Result<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return fail(ErrBase64);
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      // Padding counts only in the last two places of the final group; the zero keeps the bit
      // arithmetic below valid.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return fail(ErrBase64);  // data after padding
      v[k] = base64Value(c);
      if (v[k] < 0) return fail(ErrBase64);
    }
    // Four 6-bit values make 24 bits. "TWE=" gives 0x4D6100 and yields the two bytes "Ma"; "TWF="
    // gives 0x4D6140, whose low byte would be dropped, so it is refused.
    const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    // Padding bits that are not zero mean a non-canonical encoding.
    if (pad == 1 && (n & 0xff) != 0) return fail(ErrBase64);
    if (pad == 2 && (n & 0xffff) != 0) return fail(ErrBase64);
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes are left over. "M" becomes 0x4D0000, whose top two 6-bit values are 19 and
  // 16, giving "TQ==".
  if (size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<DescriptorDigest> sha256OfDescriptor(int fd, const DescriptorReading& how) {
  std::unique_ptr<char[]> owned;
  std::span<char> buffer = how.buffer;
  if (buffer.empty()) {
    owned = std::make_unique_for_overwrite<char[]>(how.chunk);
    buffer = std::span<char>(owned.get(), how.chunk);
  }
  Sha256 sha;
  DescriptorDigest out;
  while (out.bytes < how.limit) {
    if (how.stopped && how.stopped()) return fail(ErrHashStopped);
    // Never asks for more than the limit leaves: with a limit of 1500000 and a buffer of 1048576,
    // a full first read is followed by a request for 451424.
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), how.limit - out.bytes));
    ssize_t n = readSome(fd, buffer.data(), want);
    if (n < 0) return fail(systemError(errno));
    // Only zero means end of file; a short read is hashed and the loop goes on.
    if (n == 0) break;
    sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    out.bytes += n;
  }
  auto sum = sha.finish();
  out.sha256 = hexLower(std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size()));
  return out;
}

}  // namespace platform
