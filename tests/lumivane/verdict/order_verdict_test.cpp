// verdict.json read back by its one reader: what the judgement wrote, or an
// error naming the file and why; a missing file is an error here too.
#include "lumivane/verdict/order_verdict.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/files.hpp"

namespace {

using namespace lumivane::verdict;

TEST(VerdictFile, ReadsWhatAJudgementWroteOrSaysWhyNot) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "verdict-file-test-");
  ASSERT_TRUE(dir.has_value());
  OrderVerdict v;
  v.report.schema = 1;
  v.report.checks.push_back({.id = "browser.events", .status = "fail", .detail = "d"});
  v.explanations.push_back({.id = "browser.events", .ok = false, .detail = "d", .differences = {"event 1 differs"}});
  const std::string written = verdictFileJSON(v);
  struct Case {
    const char* name;
    std::optional<std::string> text;  // nullopt: no file
    std::size_t size = 0;             // a sparse file of this size instead
    std::string error;                // "" when it reads
  };
  const Case cases[] = {
      {"as written", written, 0, ""},
      {"missing", std::nullopt, 0, "verdict.json: missing"},
      {"a record of another kind", R"({"checks":"none"})", 0, "verdict.json: "},
      {"not JSON", "{", 0, "verdict.json: "},
      {"over its cap", std::nullopt, kVerdictReadCap + 1, "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir->path() + "/" + c.name;
    std::filesystem::create_directory(folder);
    const std::string file = folder + "/" + kVerdictFile;
    if (c.text) ASSERT_TRUE(platform::writeFilePrivate(file, *c.text));
    if (c.size > 0) {
      ASSERT_TRUE(platform::writeFilePrivate(file, ""));
      std::filesystem::resize_file(file, c.size);
    }
    auto read = readVerdictIn(folder);
    if (!c.error.empty()) {
      ASSERT_FALSE(read.has_value());
      EXPECT_NE(read.error().text().find(c.error), std::string::npos) << read.error().text();
      continue;
    }
    ASSERT_TRUE(read.has_value()) << read.error().text();
    ASSERT_EQ(read->differences.size(), 1u);
    EXPECT_EQ(read->differences[0].text, "event 1 differs");
    EXPECT_EQ(read->checks.size(), 1u);
  }
}

}  // namespace
