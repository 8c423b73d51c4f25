#pragma once
// Keys made for a test with OpenSSL and written as PEM files, the way
// `openssl genpkey` and `openssl pkey -pubout` write them.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace keytest {

struct KeyFiles {
  std::string privatePem;  // the private key's file
  std::string publicPem;   // its public key's file
};

namespace detail {
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
template <class Write>
void writePem(const std::string& path, Write write) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "w"));
  if (!bio || write(bio.get()) != 1) throw std::runtime_error("cannot write " + path);
}
}  // namespace detail

// A new key pair of `type` ("ED25519", or "EC" for a P-256 key that is not
// one), written to `stem`.pem and `stem`.pub.pem; with a passphrase the
// private key is written encrypted.
inline KeyFiles makeKeyFiles(const std::string& stem, const char* type = "ED25519", const char* passphrase = nullptr) {
  std::unique_ptr<EVP_PKEY, detail::PkeyFree> key(std::string(type) == "EC"
                                                      ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")
                                                      : EVP_PKEY_Q_keygen(nullptr, nullptr, type));
  if (!key) throw std::runtime_error(std::string("cannot make a key of type ") + type);
  KeyFiles files{stem + ".pem", stem + ".pub.pem"};
  detail::writePem(files.privatePem, [&](BIO* b) {
    if (passphrase == nullptr) return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return PEM_write_bio_PKCS8PrivateKey(b, key.get(), EVP_aes_256_cbc(), passphrase,
                                         static_cast<int>(std::string(passphrase).size()), nullptr, nullptr);
  });
  detail::writePem(files.publicPem, [&](BIO* b) { return PEM_write_bio_PUBKEY(b, key.get()); });
  return files;
}

}  // namespace keytest
