#include <gtest/gtest.h>

#include <chrono>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/observer/observer.hpp"
#include "lumivane/run/driver.hpp"
#include "lumivane/run/event_pump.hpp"
#include "platform/context.hpp"
#include "platform/files.hpp"
#include "support/cdp_test_support.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::FailsWithText;

namespace {

using platform::Context;

struct StandIn {
  platform::TempDir dir;
  std::unique_ptr<lumivane::cdp> conn;
};

StandIn startStandIn(const std::string& script) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "cdp-driver-");
  if (!dir) throw std::runtime_error(dir.error().text());
  cdptest::writeText(dir->path() + "/script", script);
  auto conn = lumivane::openCDP(Context::background(), CDP_FAKE_BROWSER, dir->path());
  if (!conn) throw std::runtime_error(conn.error().text());
  return StandIn{std::move(*dir), std::move(*conn)};
}

// A browser that reads the adapter probe and never answers it: the budget
// runs out while the driver waits for the reply, not during its pause, so
// the drive ends with the budget's own error.
TEST(Driver, BudgetEndingDuringAnUnansweredProbeGivesTheBudgetsError) {
  auto b = startStandIn("read\nhang\n");
  lumivane::observer obs;
  const Context budget = Context::background().withTimeout(std::chrono::milliseconds(300));
  auto driven = lumivane::driveBrowser(budget, *b.conn, "S", obs, lumivane::Work{}, nullptr);
  EXPECT_THAT(driven, FailsWithText("context deadline exceeded"));

  b.conn->close();
  EXPECT_TRUE(cdptest::processesWithHome(b.dir.path()).empty());
}

// The browser holds a page request until the filter answers it. One that
// arrives while the driver pauses between probes must be answered then, not
// once the next probe has been written and waits for its reply.
TEST(Driver, RequestHeldDuringAPauseIsAnsweredBeforeTheNextEvaluation) {
  auto b = startStandIn(
      "read\n"
      "reply {\"id\":$ID,\"result\":{\"result\":{\"type\":\"object\",\"value\":null}}}\n"
      "send {\"method\":\"Fetch.requestPaused\",\"sessionId\":\"S\",\"params\":{\"requestId\":\"r1\","
      "\"request\":{\"url\":\"http://127.0.0.1:1/app.js\",\"method\":\"GET\"}}}\\0\n"
      "read\n"
      "record\n");
  lumivane::observer obs;
  lumivane::cdp& conn = *b.conn;
  conn.events = [&conn, &obs](const lumivane::cdpMessage& m) {
    lumivane::observeCDP(conn, obs, "S", "http://127.0.0.1:1", m);
  };
  const Context budget = Context::background().withTimeout(std::chrono::milliseconds(500));
  auto driven = lumivane::driveBrowser(budget, conn, "S", obs, lumivane::Work{}, nullptr);
  ASSERT_FALSE(driven);
  conn.close();

  // `record` wrote the command read after the first probe, then the rest.
  const std::string commands = cdptest::readText(b.dir.path() + "/commands");
  const auto continued = commands.find("\"method\":\"Fetch.continueRequest\"");
  const auto nextProbe = commands.find("\"method\":\"Runtime.evaluate\"");
  ASSERT_NE(continued, std::string::npos) << commands;
  EXPECT_LT(continued, nextProbe) << commands;
}

}  // namespace
