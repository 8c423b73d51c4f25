#include <gtest/gtest.h>

#include <chrono>

#include "cdp_test_support.hpp"
#include "lumivane/cdp.hpp"
#include "lumivane/driver.hpp"
#include "lumivane/observer.hpp"
#include "platform/context.hpp"
#include "platform/files.hpp"

namespace {

using platform::Context;

// A browser that reads the adapter probe and never answers it: the budget
// runs out while the driver waits for the reply, not during its pause, and
// the wait must still end with its own error.
TEST(DriverBudget, AdapterWaitEndsWithItsOwnErrorWhileAProbeIsUnanswered) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "cdp-driver-");
  ASSERT_TRUE(dir) << dir.error().text();
  cdptest::writeText(dir->path() + "/script", "read\nhang\n");
  auto conn = lumivane::openCDP(Context::background(), CDP_FAKE_BROWSER, dir->path());
  ASSERT_TRUE(conn) << conn.error().text();

  lumivane::observer obs;
  const Context budget = Context::background().withTimeout(std::chrono::milliseconds(300));
  auto driven = lumivane::driveBrowser(budget, **conn, "S", obs, lumivane::Work{}, nullptr);
  ASSERT_FALSE(driven);
  EXPECT_EQ(driven.error().text(), "no supported game adapter became ready");

  (*conn)->close();
  EXPECT_TRUE(cdptest::processesWithHome(dir->path()).empty());
}

}  // namespace
