#pragma once
// The signature of a run record, kept beside it as run.json.sig: who signed
// (the key's fingerprint) and the Ed25519 signature of run.json's exact
// bytes. Kept apart from the record so the record's own bytes, its digests
// and the records written before signing stay as they are; a verifier
// checks the bytes it read, never a re-encoding of them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "lumivane/sign/signing_keys.hpp"
#include "lumivane/work/types.hpp"

namespace lumivane::sign {

inline constexpr const char* kSignatureFile = "run.json.sig";

// Every refusal of an outcome by trust begins with this.
inline constexpr std::string_view kNoTrustedKey = "signed by no trusted key";

struct RunSignature {
  std::int64_t schema = 1;
  std::string algorithm;  // kAlgorithm
  std::string keySha256;  // the signing key's fingerprint
  std::string signature;  // Base64 of the 64 signature bytes
  static constexpr auto fields() {
    return std::tuple{json::field("schema", &RunSignature::schema), json::field("algorithm", &RunSignature::algorithm),
                      json::field("keySha256", &RunSignature::keySha256),
                      json::field("signature", &RunSignature::signature)};
  }
};

// run.json.sig's bytes for `record`, the run record exactly as written.
platform::Result<std::string> signatureFileOf(const SigningKey& key, std::string_view record);

// Why `record` with the signature file `signature` (absent: there is none)
// is not accepted by `trusted`, beginning with kNoTrustedKey; nothing when a
// trusted key signed exactly these bytes.
std::optional<std::string> untrusted(const TrustedKeys& trusted, std::string_view record,
                                     const std::optional<std::string>& signature);

// Beside the run record `record` just written in `dir`: its signature with
// `key`, or, without a key, no signature at all (one left by an earlier run
// there would name bytes that are gone).
platform::Result<void> storeSignature(const std::string& dir, const SigningKey* key, std::string_view record);

// The same for the run record as it lies in `dir` now; without one there,
// any signature is removed.
platform::Result<void> signRunRecordIn(const std::string& dir, const SigningKey* key);

// The trust check of an outcome folder whose run record read as `record`:
// nothing without `trusted` (unsigned gathering), else untrusted() of the
// signature file read from `dir` without following a link out of it.
std::optional<std::string> untrustedIn(const TrustedKeys* trusted, const std::string& dir, std::string_view record);

}  // namespace lumivane::sign
