// Where outcomes are found in what the machines returned: a report's
// orders, a job's results tree and a single output alike, and never through
// a link.
#include "lumivane/gather/outcome_folders.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(FindOutcomes, FindsEachLayoutAndListsLinksApart) {
  auto tmp = platform::TempDir::create(platform::tempDirectory(), "outcome-folders-test-").value();
  const std::string& root = tmp.path();
  auto outcome = [&](const std::string& dir, const char* file) {
    fs::create_directories(root + "/" + dir);
    toolstest::writeFile(root + "/" + dir + "/" + file, "{}");
  };
  outcome("shard/orders/b", "run.json");
  outcome("shard/orders/a", "result.json");
  toolstest::writeFile(root + "/shard/summary.json", "{}");
  outcome("pods/results/0", "failure.json");
  // An outcome's own folders are its files, not more outcomes.
  outcome("pods/results/0/frames", "run.json");
  outcome("single", "run.json");
  // A CI artifact download wraps a shard's report in folders of its own.
  outcome("artifacts/shard-0/lumivane-report/orders/c", "run.json");
  fs::create_directory_symlink(root + "/single", root + "/pods/results/1");
  // Deeper than any layout: named, never silently left out.
  std::string deep = "deep";
  for (int i = 0; i < lumivane::gather::kMaxOutcomeDepth; ++i) deep += "/d";
  outcome(deep + "/d", "run.json");
  outcome("deep/shallow", "run.json");

  auto found = lumivane::gather::findOutcomes(
      {root + "/shard", root + "/pods", root + "/single", root + "/artifacts", root + "/deep"});
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_THAT(found->folders, ElementsAre(root + "/shard/orders/a", root + "/shard/orders/b", root + "/pods/results/0",
                                          root + "/single", root + "/artifacts/shard-0/lumivane-report/orders/c",
                                          root + "/deep/shallow"));
  EXPECT_THAT(found->links, ElementsAre(root + "/pods/results/1"));
  ASSERT_EQ(found->unsearched.size(), 1u);
  EXPECT_EQ(found->unsearched[0].path, root + "/" + deep);
  EXPECT_THAT(found->unsearched[0].why, HasSubstr("deeper than the gathering looks"));

  auto refused = lumivane::gather::findOutcomes({root + "/shard/summary.json"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().text(), HasSubstr("not a folder"));
}

}  // namespace
