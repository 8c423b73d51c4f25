// What a batch came to: the counts, the worst exit status, and summary.json read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/report/summary.hpp"
#include "platform/build_version.hpp"
#include "report_cases.hpp"

namespace {

using namespace lumivane::report;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace reportcases;

// Exit statuses rank by severity, not by position or number: failed, error, passed gives 2
// although the error stands in the middle, and a refused order outweighs a failed one in the same
// way.
TEST(Summary, CountsAndTheWorstExitStatus) {
  struct Case {
    std::vector<std::string> verdicts;
    std::int64_t exit;
  };
  const Case cases[] = {
      {{}, 0},
      {{"passed", "passed"}, 0},
      {{"passed", "failed"}, 1},
      {{"failed", "error", "passed"}, 2},
      {{"refused", "failed"}, 2},
  };
  for (const auto& c : cases) {
    std::vector<OrderOutcome> orders;
    // The name comes from the list's size before the push, which gives o0, o1 and so on without
    // repeats.
    for (const auto& v : c.verdicts) orders.push_back(outcome("o" + std::to_string(orders.size()), v));
    const Summary s = summarize(orders, 1000);
    EXPECT_EQ(s.exit, c.exit);
    EXPECT_EQ(s.passed + s.failed + s.errors + s.refused, static_cast<std::int64_t>(c.verdicts.size()));
    // What is written reads back the same.
    auto back = readSummary(summaryJSON(s));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->exit, s.exit);
    EXPECT_EQ(back->version, platform::buildVersion());
    // The sizes must agree before the loop, which indexes the list read back by the positions of
    // the original.
    ASSERT_EQ(back->orders.size(), s.orders.size());
    for (std::size_t i = 0; i < s.orders.size(); ++i) EXPECT_EQ(back->orders[i].verdict, s.orders[i].verdict);
  }
}

}  // namespace
