// The sample release in examples/release as README's "Planning a release"
// gives it: the commands of its block, read from README itself, run from a
// folder laid out as a clone's top (build/, examples/, tests/) and plan and
// run every order in the real browser; the release.json README shows is the
// file itself, and its digests are those of the folders it commits to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "lumivane/plan/release.hpp"
#include "lumivane/report/summary.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kSource = LUMIVANE_SOURCE_DIR;
const std::string kSample = kSource + "/examples/release";

// The fenced block that follows `marker` in README, without its fences; ""
// when there is none.
std::string readmeBlock(const std::string& marker) {
  const std::string readme = toolstest::readFile(kSource + "/README.md");
  const auto at = readme.find(marker);
  if (at == std::string::npos) return "";
  const auto open = readme.find("```", at);
  const auto body = readme.find('\n', open);
  const auto close = readme.find("\n```", body);
  if (open == std::string::npos || body == std::string::npos || close == std::string::npos) return "";
  return readme.substr(body + 1, close - body);
}

struct Shell {
  int status = -1;
  std::string err;
};

// `script` run by bash -e in `dir`, its standard error kept.
Shell runShell(const std::string& script, const std::string& dir) {
  toolstest::writeFile(dir + "/.script", script);
  const std::string command = "cd '" + dir + "' && bash -e .script >.stdout 2>.stderr </dev/null";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, toolstest::readFile(dir + "/.stderr")};
}

TEST(SampleRelease, ReadmesPlanningCommandsPlanAndRunTheSample) {
  const std::string commands = readmeBlock("<!-- sample-release: commands");
  ASSERT_THAT(commands, HasSubstr("lumivane-plan --release examples/release/release.json"));
  auto top = platform::TempDir::create(platform::tempDirectory(), "sample-release-test-");
  ASSERT_TRUE(top.has_value());
  const std::string dir = top->path();
  fs::create_directory_symlink(LUMIVANE_BINARY_DIR, dir + "/build");
  fs::create_directory_symlink(kSource + "/examples", dir + "/examples");
  fs::create_directory_symlink(kSource + "/tests", dir + "/tests");
  const std::string tmp = dir + "/tmp";
  fs::create_directories(tmp);
  toolstest::ScopedTmpdir privateTmp(tmp);

  // Twice: the block starts over from a plan an earlier run left.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const Shell run = runShell(commands, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    auto summary = lumivane::report::readSummary(toolstest::readFile(dir + "/sample-report/summary.json"));
    ASSERT_TRUE(summary.has_value()) << run.err;
    EXPECT_EQ(summary->orders.size(), 8u) << "the plan chooses every book of the sample";
    for (const auto& o : summary->orders) EXPECT_EQ(o.verdict, "passed") << o.name << ": " << o.error;
    EXPECT_THAT(run.err, HasSubstr("nothing to rerun")) << "the rerun says there is nothing to do";
    EXPECT_FALSE(fs::exists(dir + "/sample-rerun"));
  }
  EXPECT_TRUE(fs::is_empty(tmp)) << "the browser left something in the temp dir";
}

// The digest recipe of docs/book.md over a folder.
std::string treeSha256(const std::string& folder) {
  auto scratch = platform::TempDir::create(platform::tempDirectory(), "sample-release-digest-");
  if (!scratch) return "";
  const Shell run = runShell("(cd '" + folder +
                                 "' && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum) | "
                                 "sha256sum | cut -c1-64 >&2\n",
                             scratch->path());
  return run.status == 0 ? run.err.substr(0, 64) : "";
}

TEST(SampleRelease, ReadmeShowsTheSamplesReleaseFileWithItsRealDigests) {
  const std::string file = toolstest::readFile(kSample + "/release.json");
  EXPECT_EQ(readmeBlock("<!-- sample-release: release.json"), file);

  auto release = lumivane::plan::readRelease(kSample + "/release.json");
  ASSERT_TRUE(release.has_value()) << release.error().text();
  const std::string game = treeSha256(kSource + "/tests/fixtures/game");
  // A change to the fixture game or the sample's books changes these; the
  // message gives the digest to write into examples/release/release.json.
  EXPECT_EQ(release->inputs.frontendSha256, game) << "frontendSha256 is the fixture game's folder";
  EXPECT_EQ(release->inputs.sourceSha256, game) << "sourceSha256: the fixture game is its own source";
  EXPECT_EQ(release->inputs.mathSha256, treeSha256(kSample + "/math")) << "mathSha256 is the math/ folder";
  const std::string nothing = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  for (const auto* part : {&release->inputs.artSha256, &release->inputs.soundSha256, &release->inputs.motionSha256,
                           &release->inputs.animationSha256}) {
    EXPECT_EQ(*part, nothing) << "a part the fixture game does not have";
  }
}

}  // namespace
