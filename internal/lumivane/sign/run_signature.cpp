/*
 * Writes a signature file beside a run record and checks one against the record's bytes.
 * signatureFileOf() builds the file, storeSignature() writes it or, without a key, removes it, and
 * signRunRecordIn() does the same for the record on disk. On the checking side untrustedIn() reads
 * the signature file from a folder and hands it to untrusted(); from both, an empty optional means
 * no objection and a string gives the reason for refusal.
 */
#include "lumivane/sign/run_signature.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lumivane/verdict/run_record.hpp"
#include "platform/confined_dir.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"
#include "platform/io.hpp"

namespace lumivane::sign {

namespace {

// A signature file is under two hundred bytes.
constexpr std::size_t kMaxSignatureFileBytes = 4096;

constexpr const char* kMissing = "there is no run.json.sig";
constexpr const char* kMalformed = "run.json.sig is not a signature file";
constexpr const char* kOtherBytes = "its signature does not match run.json's bytes";

std::string because(std::string_view why) { return std::string(kNoTrustedKey) + " (" + std::string(why) + ")"; }

platform::Result<void> removeIfThere(const std::string& path) {
  // A file that is already gone counts as removed, so repeating the call succeeds.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return platform::fail("remove " + path + ": " + platform::systemError(errno).text());
}

}  // namespace

platform::Result<std::string> signatureFileOf(const SigningKey& key, std::string_view record) {
  LV_ASSIGN_OR_RETURN(const auto signature, key.sign(record));
  RunSignature s{.algorithm = std::string(kAlgorithm),
                 .keySha256 = key.fingerprint(),
                 .signature = platform::base64Encode(signature)};
  std::string out = json::writeRecord(s, json::AbsentList::EmptyArray);
  out.push_back('\n');
  return out;
}

std::optional<std::string> untrusted(const TrustedKeys& trusted, std::string_view record,
                                     const std::optional<std::string>& signature) {
  if (!signature) return because(kMissing);
  RunSignature s;
  // The struct starts with schema 1, so it is cleared first; otherwise a file that leaves the
  // field out could pass the test below.
  s.schema = 0;
  if (!decodeJSON(*signature, s, kMaxSignatureFileBytes) || s.schema != 1 || s.algorithm != kAlgorithm) {
    return because(kMalformed);
  }
  auto bytes = platform::base64Decode(s.signature);
  if (!bytes) return because(kMalformed);
  // The fingerprint is the file's own claim and only selects a key; acceptance still needs that
  // key to verify the record.
  const PublicKey* key = trusted.find(s.keySha256);
  if (key == nullptr) return because("it names key " + s.keySha256 + ", which is not trusted");
  if (!key->verifies(record, *bytes)) return because(std::string(kOtherBytes) + " for key " + s.keySha256);
  return std::nullopt;
}

platform::Result<void> storeSignature(const std::string& dir, const SigningKey* key, std::string_view record) {
  const std::string path = dir + "/" + kSignatureFile;
  if (key == nullptr) return removeIfThere(path);
  LV_ASSIGN_OR_RETURN(const auto file, signatureFileOf(*key, record));
  return platform::writeFilePrivate(path, file);
}

platform::Result<void> signRunRecordIn(const std::string& dir, const SigningKey* key) {
  const std::string path = dir + "/" + verdict::kRunRecordFile;
  struct stat st {};
  // Only ENOENT counts as having no record. After another lstat failure the read below is still
  // tried, and its error is returned with the signature left in place.
  if (key == nullptr || (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)) {
    return removeIfThere(dir + "/" + kSignatureFile);
  }
  LV_ASSIGN_OR_RETURN(const auto record, platform::readFileCapped(path, WorkReadCap));
  return storeSignature(dir, key, record);
}

std::optional<std::string> untrustedIn(const TrustedKeys* trusted, const std::string& dir, std::string_view record) {
  if (trusted == nullptr) return std::nullopt;
  auto confined = platform::ConfinedDir::open(dir);
  if (!confined) return because("the folder cannot be opened: " + confined.error().text());
  struct stat st {};
  const std::string path = dir + "/" + kSignatureFile;
  // This only tells a missing file from the rest; a link counts as present and goes on to
  // openReadOnly().
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return untrusted(*trusted, record, std::nullopt);
  auto fd = confined->openReadOnly(kSignatureFile);
  if (!fd) return because("run.json.sig: " + fd.error().text());
  // Asked of the open descriptor, so the answer describes the file being read even if the name is
  // replaced meanwhile.
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > kMaxSignatureFileBytes) {
    return because(kMalformed);
  }
  // One byte over the limit: a file that grew past 4096 after the fstat reaches untrusted() as
  // 4097 bytes, not cut to a size that fits.
  std::string bytes(kMaxSignatureFileBytes + 1, '\0');
  std::size_t have = 0;
  for (ssize_t n;
       have < bytes.size() && (n = platform::readSome(fd->get(), bytes.data() + have, bytes.size() - have)) != 0;) {
    if (n < 0) return because("run.json.sig: " + platform::systemError(errno).text());
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  return untrusted(*trusted, record, bytes);
}

}  // namespace lumivane::sign
