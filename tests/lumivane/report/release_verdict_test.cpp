// The release verdict: how orders and their outcomes are counted, when it
// passes, and the list of orders to run again beside the report.
#include "lumivane/report/release_verdict.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/report/report_files.hpp"
#include "platform/files.hpp"
#include "report_cases.hpp"

namespace {

using namespace lumivane::report;
using ::testing::ElementsAreArray;
using namespace reportcases;

// Each case feeds its orders one by one into a single verdict and then compares every counter and
// list. An order with no outcomes is missing, one with more than one is a duplicate, and one is
// flaky only if a pass stands beside an outcome that did not pass: refused then failed is a
// duplicate but not flaky.
TEST(ReleaseVerdict, CountsEachOrderByItsOutcomes) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> orders;  // each order's outcomes' verdicts
    // An order that ran and did not pass counts by its first outcome that did not pass.
    std::int64_t ran, passed, failed, errors, refused;
    std::vector<std::string> missing, flaky, duplicate;
    std::int64_t exit;
  };
  const Case cases[] = {
      {"all passed once", {{kPassed}, {kPassed}}, 2, 2, 0, 0, 0, {}, {}, {}, kExitPassed},
      {"nothing known", {}, 0, 0, 0, 0, 0, {}, {}, {}, kExitPassed},
      {"one missing", {{kPassed}, {}}, 1, 1, 0, 0, 0, {"o1"}, {}, {}, kExitFailed},
      {"failed", {{kFailed}, {kPassed}}, 2, 1, 1, 0, 0, {}, {}, {}, kExitFailed},
      {"an error is not a pass", {{kError}}, 1, 0, 0, 1, 0, {}, {}, {}, kExitFailed},
      {"passed twice: a duplicate, still passed", {{kPassed, kPassed}}, 1, 1, 0, 0, 0, {}, {}, {"o0"}, kExitPassed},
      {"flaky", {{kPassed, kFailed}}, 1, 0, 1, 0, 0, {}, {"o0"}, {"o0"}, kExitFailed},
      {"flaky with a run that could not complete", {{kPassed, kError}}, 1, 0, 0, 1, 0, {}, {"o0"}, {"o0"}, kExitFailed},
      {"failed twice: not flaky", {{kRefused, kFailed}}, 1, 0, 0, 0, 1, {}, {}, {"o0"}, kExitFailed},
  };
  for (const auto& c : cases) {
    ReleaseVerdict r{.planned = static_cast<std::int64_t>(c.orders.size())};
    for (std::size_t i = 0; i < c.orders.size(); ++i) {
      // Names follow the position, o0 then o1, which is how the expected lists refer to the
      // orders.
      const std::string name = std::string("o").append(std::to_string(i));
      const bool passed = countOrder(r, name, c.orders[i]);
      // all_of is true for an empty list, so without the first test a missing order would be
      // expected to pass.
      const bool allPassed =
          !c.orders[i].empty() && std::ranges::all_of(c.orders[i], [](const auto& v) { return v == kPassed; });
      EXPECT_EQ(passed, allPassed) << c.what << ": order " << i;
    }
    // The exit status is worked out once all orders are counted, since it depends on the totals
    // and the missing list.
    r.exit = releaseExit(r);
    EXPECT_EQ(r.ran, c.ran) << c.what;
    EXPECT_EQ(r.passed, c.passed) << c.what;
    EXPECT_EQ(r.failed, c.failed) << c.what;
    EXPECT_EQ(r.errors, c.errors) << c.what;
    EXPECT_EQ(r.refused, c.refused) << c.what;
    // Missing orders belong in the sum: with one passed and one missing, 1 + 0 + 0 + 0 + 1 equals
    // the 2 planned.
    EXPECT_EQ(r.passed + r.failed + r.errors + r.refused + static_cast<std::int64_t>(r.missing.size()), r.planned)
        << c.what << ": each order is counted once";
    EXPECT_THAT(r.missing, ElementsAreArray(c.missing)) << c.what;
    EXPECT_THAT(r.flaky, ElementsAreArray(c.flaky)) << c.what;
    EXPECT_THAT(r.duplicate, ElementsAreArray(c.duplicate)) << c.what;
    EXPECT_EQ(r.exit, c.exit) << c.what;
  }
  // An outcome bound to no order keeps the release from passing.
  ReleaseVerdict r{.planned = 1};
  // The only planned order passes, so the unbound outcome added next is the one thing that can
  // change the exit status.
  countOrder(r, "o0", {kPassed});
  r.unbound.push_back({"results/7", "run.json: no run record"});
  EXPECT_EQ(releaseExit(r), kExitFailed);
}

// The same summary is written twice, without and with a release verdict, so any difference between
// the two folders comes from the verdict.
TEST(ReleaseVerdict, FailedListHoldsTheWorkOrdersThatDidNotPassAndOnlyWithAVerdict) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "release-verdict-");
  ASSERT_TRUE(dir.has_value());
  const Summary s = summarize({outcome("a", kPassed), outcome("b", kFailed), outcome("c", kError)}, 10);
  const std::string plain = dir->path() + "/plain", release = dir->path() + "/release";
  ASSERT_TRUE(prepareReport(plain, {}).has_value());
  ASSERT_TRUE(prepareReport(release, {}).has_value());
  ASSERT_TRUE(writeReport(plain, s).has_value());
  // No order is counted into this verdict, so the names in failed.txt can come only from the
  // summary's outcomes.
  ReleaseVerdict r{.planned = 3};
  ASSERT_TRUE(writeReport(release, s, &r).has_value());

  // A plain report must have no such file, so reading it has to fail.
  EXPECT_FALSE(platform::readFileCapped(plain + "/failed.txt", 1 << 10).has_value());
  // Holds the work paths that outcome() derives from the names, one to a line and in batch order.
  // An order that ended in an error is listed like a failed one.
  EXPECT_EQ(platform::readFileCapped(release + "/failed.txt", 1 << 10).value_or(""), "orders/b.json\norders/c.json\n");
  auto back = readReleaseVerdict(platform::readFileCapped(release + "/summary.json", 1 << 20).value_or(""));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->planned, 3);
}

}  // namespace
