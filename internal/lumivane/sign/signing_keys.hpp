#pragma once
// Ed25519 keys read from PEM files: the private key a runner signs its run
// records with, and the public keys a gatherer trusts. A key is named by its
// fingerprint, the SHA-256 of its public key's DER form (what
// `openssl pkey -pubout -outform DER | sha256sum` prints), so a signature can
// say which key made it without carrying the key.
#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace lumivane::sign {

inline constexpr std::string_view kAlgorithm = "Ed25519";

struct KeyFree {
  void operator()(EVP_PKEY* key) const;
};
using KeyHandle = std::unique_ptr<EVP_PKEY, KeyFree>;

class SigningKey {
 public:
  // A PEM private key (PKCS#8 "PRIVATE KEY", as `openssl genpkey -algorithm
  // ed25519` writes it). An encrypted key is refused rather than prompted
  // for: a pipeline has nobody to type a passphrase.
  static platform::Result<SigningKey> readFile(const std::string& path);

  // The 64-byte Ed25519 signature of exactly `bytes`.
  platform::Result<std::string> sign(std::string_view bytes) const;
  const std::string& fingerprint() const { return fingerprint_; }

 private:
  KeyHandle key_;
  std::string fingerprint_;
};

class PublicKey {
 public:
  // A PEM public key ("PUBLIC KEY", as `openssl pkey -pubout` writes it).
  static platform::Result<PublicKey> readFile(const std::string& path);

  // Whether `signature` is this key's signature of exactly `bytes`.
  bool verifies(std::string_view bytes, std::string_view signature) const;
  const std::string& fingerprint() const { return fingerprint_; }

 private:
  KeyHandle key_;
  std::string fingerprint_;
};

// The keys whose signatures a gathering accepts.
struct TrustedKeys {
  std::vector<PublicKey> keys;

  // Each file one PEM public key; the path is named in the error.
  static platform::Result<TrustedKeys> readFiles(const std::vector<std::string>& paths);
  const PublicKey* find(std::string_view fingerprint) const;
};

}  // namespace lumivane::sign
