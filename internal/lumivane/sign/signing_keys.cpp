/*
 * Loads Ed25519 keys from PEM files, then signs and verifies bytes with them through OpenSSL.
 * Private and public keys both go through readKey, told apart by the PEM reader and the refusal
 * text passed in. Each then gets a fingerprint of its public half, so a private key and its public
 * counterpart carry the same one. That lets a caller pick a key with TrustedKeys::find before
 * asking it whether a signature verifies.
 */
#include "lumivane/sign/signing_keys.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/files.hpp"
#include "platform/hash.hpp"

namespace lumivane::sign {

namespace {

// A PEM key is a few hundred bytes; anything this large is not one.
constexpr std::size_t kMaxKeyFileBytes = 64u << 10;
constexpr std::size_t kSignatureBytes = 64;

constexpr const char* kNotPrivateKey = "not a PEM private key without a passphrase";
constexpr const char* kNotPublicKey = "not a PEM public key";
constexpr const char* kNotEd25519 = "not an Ed25519 key";

// Wipes the key file's bytes once parsed, so no copy of a private key
// outlives its reading in freed memory.
struct Wiped {
  std::string bytes;
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// The passphrase callback: none is ever given, so OpenSSL never asks the
// terminal for one and an encrypted key fails to read.
int noPassphrase(char*, int, int, void*) { return -1; }

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

using Reader = EVP_PKEY* (*)(BIO*, EVP_PKEY**, pem_password_cb*, void*);

platform::Result<KeyHandle> readKey(const std::string& path, Reader reader, const char* notKey) {
  // The memory BIO reads these bytes in place instead of copying them, so text is declared before
  // bio and is wiped only after bio is gone.
  Wiped text;
  // Asking for one byte beyond the limit lets an oversized file show by its size: 65536 bytes pass
  // the next check, 65537 do not.
  LV_ASSIGN_OR_RETURN(text.bytes, platform::readFileCapped(path, kMaxKeyFileBytes + 1));
  if (text.bytes.size() > kMaxKeyFileBytes) return platform::fail(path + ": " + notKey);
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.bytes.data(), static_cast<int>(text.bytes.size())));
  if (!bio) return platform::fail(path + ": out of memory");
  KeyHandle key(reader(bio.get(), nullptr, noPassphrase, nullptr));
  // What OpenSSL queued about a failed read is said by our own sentence.
  ERR_clear_error();
  if (!key) return platform::fail(path + ": " + notKey);
  // The PEM readers also accept other key types, such as RSA, so the type is checked after parsing
  // and has its own message.
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return platform::fail(path + ": " + kNotEd25519);
  return key;
}

// Given a null pointer, i2d_PUBKEY allocates the DER buffer itself, and it must go back through
// OPENSSL_free. An empty result means the encoding failed; both readFile methods turn that into an
// error, so neither returns a key without a fingerprint.
std::string fingerprintOf(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int n = i2d_PUBKEY(key, &der);
  if (n <= 0) return "";
  std::string digest = platform::sha256Hex(std::string_view(reinterpret_cast<const char*>(der), n));
  OPENSSL_free(der);
  return digest;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

void KeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

platform::Result<SigningKey> SigningKey::readFile(const std::string& path) {
  SigningKey k;
  LV_ASSIGN_OR_RETURN(k.key_, readKey(path, PEM_read_bio_PrivateKey, kNotPrivateKey));
  k.fingerprint_ = fingerprintOf(k.key_.get());
  if (k.fingerprint_.empty()) return platform::fail(path + ": " + kNotPrivateKey);
  return k;
}

platform::Result<std::string> SigningKey::sign(std::string_view bytes) const {
  std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
  std::string signature(kSignatureBytes, '\0');
  // Goes in as the room in the buffer and comes back as the bytes written, which must again be 64.
  std::size_t length = signature.size();
  // Ed25519 signs the message itself in one pass: no digest is named.
  const bool ok = ctx && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
                  EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                                 reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1 &&
                  length == kSignatureBytes;
  ERR_clear_error();
  if (!ok) return platform::fail("the run record could not be signed");
  return signature;
}

platform::Result<PublicKey> PublicKey::readFile(const std::string& path) {
  PublicKey k;
  LV_ASSIGN_OR_RETURN(k.key_, readKey(path, PEM_read_bio_PUBKEY, kNotPublicKey));
  k.fingerprint_ = fingerprintOf(k.key_.get());
  if (k.fingerprint_.empty()) return platform::fail(path + ": " + kNotPublicKey);
  return k;
}

// A malformed signature, a mismatch and an OpenSSL failure all come back as false.
// EVP_DigestVerify can return negative values on error, hence the comparison with 1 rather than a
// truth test.
bool PublicKey::verifies(std::string_view bytes, std::string_view signature) const {
  if (signature.size() != kSignatureBytes) return false;
  std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
  const bool ok =
      ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
  ERR_clear_error();
  return ok;
}

// The first file that fails ends the loading with its error, so a partial set is never returned.
// An empty list gives an empty set, in which find matches nothing.
platform::Result<TrustedKeys> TrustedKeys::readFiles(const std::vector<std::string>& paths) {
  TrustedKeys trusted;
  for (const auto& path : paths) {
    LV_ASSIGN_OR_RETURN(auto key, PublicKey::readFile(path));
    trusted.keys.push_back(std::move(key));
  }
  return trusted;
}

// The pointer leads into keys, so it holds only while that vector is alive and unchanged. Of two
// equal fingerprints the first one loaded wins.
const PublicKey* TrustedKeys::find(std::string_view fingerprint) const {
  for (const auto& k : keys) {
    if (k.fingerprint() == fingerprint) return &k;
  }
  return nullptr;
}

}  // namespace lumivane::sign
