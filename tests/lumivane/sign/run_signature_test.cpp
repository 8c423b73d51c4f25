// Signed run records: which key files are refused, and which signatures a
// set of trusted keys accepts, with keys made here for each test.
#include "lumivane/sign/run_signature.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/files.hpp"
#include "platform/hash.hpp"
#include "support/key_files.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using lumivane::sign::PublicKey;
using lumivane::sign::SigningKey;
using lumivane::sign::TrustedKeys;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// path() only joins a name to the folder and creates nothing, so a case can point at a file that
// does not exist, as nothing.pem does below.
struct Dir {
  platform::TempDir tmp = *platform::TempDir::create(platform::tempDirectory(), "run-signature-test-");
  std::string path(const std::string& name) const { return tmp.path() + "/" + name; }
};

// The closing line feed belongs to the signed bytes; one case below cuts it off and expects a
// refusal. The tests also search this text for "exitStatus":0, so its compact spelling matters.
const std::string kRecord = "{\"schema\":1,\"workSha256\":\"" + std::string(64, 'a') + "\",\"exitStatus\":0}\n";

// What `openssl pkey -pubout -outform DER | sha256sum` prints for the key.
std::string derFingerprint(const std::string& publicPem) {
  // The digest is worked out with OpenSSL directly, not through the classes under test, so it can
  // serve as an independent expected value.
  BIO* bio = BIO_new_file(publicPem.c_str(), "r");
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  // With a null pointer here, i2d_PUBKEY allocates the buffer itself and returns its length. DER
  // can hold zero bytes, so that length has to travel with the pointer, and the buffer is released
  // with OPENSSL_free once the digest is taken.
  unsigned char* der = nullptr;
  const int n = i2d_PUBKEY(key, &der);
  std::string digest = platform::sha256Hex(std::string_view(reinterpret_cast<const char*>(der), n));
  OPENSSL_free(der);
  EVP_PKEY_free(key);
  return digest;
}

TEST(SigningKeys, KeysAreNamedByTheirPublicKeysDigest) {
  Dir d;
  const auto files = keytest::makeKeyFiles(d.path("k"));
  auto signing = SigningKey::readFile(files.privatePem);
  auto trusted = PublicKey::readFile(files.publicPem);
  ASSERT_TRUE(signing.has_value()) << signing.error().text();
  ASSERT_TRUE(trusted.has_value()) << trusted.error().text();
  // The signing key is held against the OpenSSL digest of the public file, and the public key
  // against the signing key. Together they show that either half of a pair yields the same name.
  EXPECT_EQ(signing->fingerprint(), derFingerprint(files.publicPem));
  EXPECT_EQ(trusted->fingerprint(), signing->fingerprint());
}

TEST(SigningKeys, RefusesFilesThatHoldNoUsableKey) {
  Dir d;
  const auto ed = keytest::makeKeyFiles(d.path("ed"));
  const auto ec = keytest::makeKeyFiles(d.path("ec"), "EC");
  const auto locked = keytest::makeKeyFiles(d.path("locked"), "ED25519", "secret");
  toolstest::writeFile(d.path("text"), "not a key\n");
  // asSigningKey chooses which reader gets the path, and refusal is a part of the error text that
  // reader must give.
  struct Case {
    const char* name;
    std::string path;
    bool asSigningKey;
    const char* refusal;
  };
  const Case cases[] = {
      {"a missing file", d.path("nothing.pem"), true, "no such file"},
      {"text that is no PEM", d.path("text"), true, "not a PEM private key"},
      {"a P-256 key signs nothing here", ec.privatePem, true, "not an Ed25519 key"},
      {"a public key cannot sign", ed.publicPem, true, "not a PEM private key"},
      // Read without a terminal to prompt on, as a pipeline reads it.
      {"an encrypted private key is refused, not prompted for", locked.privatePem, true, "without a passphrase"},
      {"a private key is no trusted key", ed.privatePem, false, "not a PEM public key"},
      {"a P-256 public key is not trusted", ec.publicPem, false, "not an Ed25519 key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A file that is wrongly accepted leaves this word in place. It contains none of the expected
    // refusals, so the check after the reading fails and shows that the file was read.
    std::string error = "read";
    // For trusted keys a good key comes first in the list, so the error has to come from the
    // second file. One bad file refuses the whole list, and the check for c.path shows that the
    // bad file is named.
    if (c.asSigningKey) {
      if (auto k = SigningKey::readFile(c.path); !k) error = k.error().text();
    } else if (auto k = TrustedKeys::readFiles({ed.publicPem, c.path}); !k) {
      error = k.error().text();
    }
    EXPECT_THAT(error, HasSubstr(c.refusal));
    EXPECT_THAT(error, HasSubstr(c.path)) << "the file is named";
  }
}

TEST(RunSignature, AcceptsOnlyATrustedKeysSignatureOfTheseBytes) {
  Dir d;
  const auto ours = keytest::makeKeyFiles(d.path("ours"));
  const auto other = keytest::makeKeyFiles(d.path("other"));
  const auto foreign = keytest::makeKeyFiles(d.path("foreign"));
  const SigningKey ourKey = *SigningKey::readFile(ours.privatePem);
  const SigningKey foreignKey = *SigningKey::readFile(foreign.privatePem);
  // Our key stands second on purpose: a check that tried only the first trusted key would refuse
  // signedByUs.
  const TrustedKeys trusted = *TrustedKeys::readFiles({other.publicPem, ours.publicPem});
  const std::string signedByUs = *lumivane::sign::signatureFileOf(ourKey, kRecord);
  std::string rewritten = kRecord;
  // The searched text "exitStatus":0 is 14 characters long with its quotes, and so is its
  // replacement. The record keeps its length and differs in a single digit.
  rewritten.replace(rewritten.find("\"exitStatus\":0"), 14, "\"exitStatus\":1");

  struct Case {
    const char* name;
    std::string record;
    std::optional<std::string> signature;
    const char* refusal;  // nullptr: accepted
  };
  // Swaps the value of one string member in our signature file. The added 4 covers the two quotes
  // around the name, the colon and the value's opening quote, so for "algorithm" the value starts
  // 9 + 4 = 13 characters after the match. The member must exist, be written without a space after
  // the colon, and hold no escaped quote.
  auto withMember = [&](const char* member, const std::string& value) {
    std::string s = signedByUs;
    const auto at = s.find(std::string("\"") + member + "\":\"") + std::strlen(member) + 4;
    s.replace(at, s.find('"', at) - at, value);
    return s;
  };
  const std::string foreignSig = *lumivane::sign::signatureFileOf(foreignKey, kRecord);
  // Replaces only the 64 characters of the fingerprint and keeps the foreign signature itself.
  // Naming a trusted key must not be enough: the signature still has to verify with that key.
  const std::string foreignSigOurName = [&] {
    std::string s = foreignSig;
    const auto at = s.find(foreignKey.fingerprint());
    return s.replace(at, 64, ourKey.fingerprint());
  }();
  // The last two cases fail at different stages. "@@@@" is outside the Base64 alphabet, so the
  // file is refused as malformed, while "AAAA" decodes to three bytes and is refused only when
  // compared, since an Ed25519 signature has 64.
  const Case cases[] = {
      {"signed by a trusted key", kRecord, signedByUs, nullptr},
      {"unsigned", kRecord, std::nullopt, "there is no run.json.sig"},
      {"signed by a foreign key", kRecord, foreignSig, "which is not trusted"},
      {"a foreign signature naming a trusted key", kRecord, foreignSigOurName, "does not match run.json's bytes"},
      {"a signature over other bytes", kRecord, *lumivane::sign::signatureFileOf(ourKey, "{}\n"),
       "does not match run.json's bytes"},
      {"a record rewritten after signing", rewritten, signedByUs, "does not match run.json's bytes"},
      {"the record without its last line feed", kRecord.substr(0, kRecord.size() - 1), signedByUs,
       "does not match run.json's bytes"},
      {"a signature file that is no JSON", kRecord, std::string("sig"), "not a signature file"},
      {"another algorithm", kRecord, withMember("algorithm", "Ed448"), "not a signature file"},
      {"a signature that is no Base64", kRecord, withMember("signature", "@@@@"), "not a signature file"},
      {"a signature cut short", kRecord, withMember("signature", "AAAA"), "does not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto why = lumivane::sign::untrusted(trusted, c.record, c.signature);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(why.has_value()) << *why;
      continue;
    }
    // Stops the test here if nothing was refused, because the next lines dereference the reason.
    ASSERT_TRUE(why.has_value());
    EXPECT_THAT(*why, StartsWith("signed by no trusted key"));
    EXPECT_THAT(*why, HasSubstr(c.refusal));
  }
}

TEST(RunSignature, LiesBesideTheRecordInItsFolder) {
  Dir d;
  const auto ours = keytest::makeKeyFiles(d.path("ours"));
  const SigningKey key = *SigningKey::readFile(ours.privatePem);
  const TrustedKeys trusted = *TrustedKeys::readFiles({ours.publicPem});
  const std::string out = d.path("out");
  fs::create_directories(out);
  toolstest::writeFile(out + "/run.json", kRecord);

  // The signature goes into run.json.sig in the same folder. untrustedIn then takes the record's
  // bytes from its caller and only the signature from the folder.
  ASSERT_TRUE(lumivane::sign::signRunRecordIn(out, &key).has_value());
  EXPECT_EQ(lumivane::sign::untrustedIn(&trusted, out, kRecord), std::nullopt);
  // The mask keeps just the read bit for others, which must be off; the owner and group bits are
  // not checked.
  EXPECT_EQ(fs::status(out + "/run.json.sig").permissions() & fs::perms::others_read, fs::perms::none);
  // The record's bytes as read are what is checked, not what lies there later.
  EXPECT_THAT(lumivane::sign::untrustedIn(&trusted, out, kRecord + " ").value_or(""), HasSubstr("does not match"));
  // The record passed here does not match the signature in the folder, so only the null key set
  // can explain that nothing is reported.
  EXPECT_EQ(lumivane::sign::untrustedIn(nullptr, out, "anything"), std::nullopt) << "no trust asked, none checked";

  // A signature that leads out of the folder is not read.
  toolstest::writeFile(d.path("elsewhere.sig"), toolstest::readFile(out + "/run.json.sig"));
  fs::remove(out + "/run.json.sig");
  fs::create_symlink(d.path("elsewhere.sig"), out + "/run.json.sig");
  EXPECT_THAT(lumivane::sign::untrustedIn(&trusted, out, kRecord).value_or(""), HasSubstr("run.json.sig:"));

  // Without a key, or without a record, no signature is left behind.
  fs::remove(out + "/run.json.sig");
  toolstest::writeFile(out + "/run.json.sig", "stale");
  // A null key counts as success, yet the call must still remove the stale file, or an old
  // signature would lie beside a record nobody signed.
  ASSERT_TRUE(lumivane::sign::signRunRecordIn(out, nullptr).has_value());
  EXPECT_FALSE(fs::exists(out + "/run.json.sig"));
  // Signs once more so that a real signature exists before the record is removed. The call after
  // that must succeed and clear it away.
  ASSERT_TRUE(lumivane::sign::signRunRecordIn(out, &key).has_value());
  fs::remove(out + "/run.json");
  ASSERT_TRUE(lumivane::sign::signRunRecordIn(out, &key).has_value());
  EXPECT_FALSE(fs::exists(out + "/run.json.sig"));
}

}  // namespace
