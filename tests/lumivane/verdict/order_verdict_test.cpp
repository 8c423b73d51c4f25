// verdict.json read back by its one reader: what the judgement wrote (a
// file from before the amounts' boxes were kept reads as having none), or
// an error naming the file and why; a missing file is an error here too.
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
  v.amounts.push_back({.frame = "002-event-1-winInfo.png",
                       .pointer = "/events/1/totalWin",
                       .x = 464,
                       .y = 321,
                       .width = 46,
                       .height = 21,
                       .frameWidth = 1280,
                       .frameHeight = 720,
                       .book = "$0.80",
                       .shown = "$8.00",
                       .outcome = lumivane::visual::kAmountDiffers,
                       .why = "002-event-1-winInfo: the box at 464,321 shows $8.00"});
  const std::string written = verdictFileJSON(v);
  // The boxes are the file's last member.
  const std::string older = written.substr(0, written.find(",\"amounts\":")) + "}\n";
  struct Case {
    const char* name;
    std::optional<std::string> text;  // nullopt: no file
    std::size_t size = 0;             // a sparse file of this size instead
    std::string error;                // "" when it reads
    std::size_t boxes = 0;
  };
  const Case cases[] = {
      {"as written", written, 0, "", 1},
      {"written before boxes were kept", older, 0, "", 0},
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
    ASSERT_EQ(read->amounts.size(), c.boxes);
    if (c.boxes > 0) {
      EXPECT_EQ(read->amounts[0].frame, "002-event-1-winInfo.png");
      EXPECT_EQ(read->amounts[0].x, 464);
      EXPECT_EQ(read->amounts[0].frameHeight, 720);
      EXPECT_EQ(read->amounts[0].shown, "$8.00");
      EXPECT_EQ(read->amounts[0].outcome, "differs");
    }
  }
}

}  // namespace
