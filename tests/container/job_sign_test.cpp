// The job signs the run record it stores when given a key, and a key that
// cannot sign refuses the job before it runs anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "job.hpp"
#include "lumivane/sign/run_signature.hpp"
#include "support/cdp_test_support.hpp"
#include "support/key_files.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The cases share one output folder and one JobPaths and run in order, since the last one deletes
// the work order for good.
TEST(JobSign, SignsTheStoredRunRecordAndLeavesNoStaleSignature) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "job-sign-test-").value();
  const std::string& root = dir.path();
  const std::string output = root + "/output";
  fs::create_directories(output);
  const auto keys = keytest::makeKeyFiles(root + "/k");
  const auto key = lumivane::sign::SigningKey::readFile(keys.privatePem);
  const auto trusted = lumivane::sign::TrustedKeys::readFiles({keys.publicPem});
  // Both results are dereferenced below, so a key that failed to load has to end the test here.
  ASSERT_TRUE(key.has_value() && trusted.has_value());
  cdptest::writeText(root + "/worker", "#!/bin/sh\nprintf '{\"completed\":true}\\n'\n");
  ::chmod((root + "/worker").c_str(), 0755);
  cdptest::writeText(root + "/work.json", "{}");
  lumivane::job::JobPaths paths{root + "/worker", output, root + "/work.json"};

  struct Case {
    const char* name;
    // Null means the job gets no key; otherwise it points into `key` above, which outlives the
    // loop.
    const lumivane::sign::SigningKey* key;
    bool workReadable;
    bool signedRecord;
  };
  const Case cases[] = {
      {"with a key the record is signed", &*key, true, true},
      {"without a key an earlier signature goes", nullptr, true, false},
      {"with no record to sign, none is left", &*key, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Planted anew for each case, so a missing file afterwards shows that the job removed it.
    cdptest::writeText(output + "/run.json.sig", "stale");
    // Without a work order the job stores no run record, so even a valid key has nothing to sign;
    // the run itself still succeeds.
    if (!c.workReadable) fs::remove(root + "/work.json");
    paths.signingKey = c.key;
    std::FILE* sink = std::fopen("/dev/null", "w");
    EXPECT_EQ(lumivane::job::runJob(paths, {}, sink, sink), 0);
    std::fclose(sink);
    ASSERT_EQ(fs::exists(output + "/run.json.sig"), c.signedRecord);
    if (c.signedRecord) {
      // Existence alone would also hold for the stale text, so the signature is checked against
      // the public key and the exact bytes of run.json; nullopt means no objection.
      EXPECT_EQ(lumivane::sign::untrustedIn(&*trusted, output, cdptest::readText(output + "/run.json")), std::nullopt);
    }
  }
}

// Runs the built lumivane-job, so option parsing and the environment variable are covered along
// with key loading.
TEST(JobSign, RefusesAKeyThatCannotSignBeforeRunningAnything) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "job-sign-test-").value();
  const auto keys = keytest::makeKeyFiles(dir.path() + "/k");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* fromEnv;  // LUMIVANE_SIGN_KEY_FILE, or nullptr
    const char* said;
  };
  // The file is given both as a separate argument and joined with "=", the latter behind another
  // option.
  const Case cases[] = {
      {"a public key given as the signing key", {"--sign-key", keys.publicPem}, nullptr, "not a PEM private key"},
      {"a missing key file after --clock",
       {"--clock", "real", "--sign-key=" + dir.path() + "/none"},
       nullptr,
       "no such file"},
      {"a key file named by the environment", {}, "/nonexistent/key.pem", "/nonexistent/key.pem"},
      {"--sign-key without its file", {"--sign-key"}, nullptr, "--sign-key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for this case only and cleared right after the run, or a later case could pick up its
    // key.
    if (c.fromEnv) ::setenv(lumivane::job::kSignKeyVariable, c.fromEnv, 1);
    const auto ran = toolstest::runTool("lumivane-job", c.args, dir.path());
    ::unsetenv(lumivane::job::kSignKeyVariable);
    EXPECT_EQ(ran.status, 2);
    EXPECT_THAT(ran.err, HasSubstr(c.said));
    // One line: no worker ran to say anything, and no outcome was stored.
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
  }
}

}  // namespace
