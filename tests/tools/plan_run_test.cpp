// A planned order of the fixture game passes end to end: lumivane-plan
// writes it, the built lumivane-run runs it in the real browser, and the
// verdict is a pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "lumivane/report/summary.hpp"
#include "support/plan_fixture.hpp"

namespace {

TEST(PlanRun, APlannedOrderOfTheFixtureGamePassesThroughLumivaneRun) {
  plantest::PlanSpace space;
  const std::string game = std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/game";
  space.release.frontend = game;
  space.release.timeoutMs = 30000;
  space.writeLibrary(roundfixture::bookText(5) + "\n");
  auto planned = space.plan();
  ASSERT_TRUE(planned.has_value()) << planned.error().text();
  ASSERT_EQ(planned->plan.books.size(), 1u);
  ASSERT_EQ(planned->plan.books[0].orders.size(), 1u);

  const std::string tmp = space.tmp.path() + "/tmp", report = space.tmp.path() + "/report";
  std::filesystem::create_directories(tmp);
  toolstest::ScopedTmpdir privateTmp(tmp);
  const auto run = toolstest::runTool(
      "lumivane-run",
      {"--frontend", game, "--report", report, space.tmp.path() + "/out/" + planned->plan.books[0].orders[0]},
      space.tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  auto summary = lumivane::report::readSummary(toolstest::readFile(report + "/summary.json"));
  ASSERT_TRUE(summary.has_value()) << run.err;
  ASSERT_EQ(summary->orders.size(), 1u);
  EXPECT_EQ(summary->orders[0].verdict, "passed") << summary->orders[0].error;
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the browser left something in the temp dir";
}

}  // namespace
