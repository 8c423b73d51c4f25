// The debugger client against the real Chromium.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/cdp/cdp_profile.hpp"
#include "lumivane/cdp/cdp_replies.hpp"
#include "platform/context.hpp"
#include "platform/files.hpp"
#include "support/cdp_test_support.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::FailsWithText;
using resultmatchers::IsOk;

namespace {

namespace fs = std::filesystem;
using lumivane::cdp;
using platform::Context;
using platform::json::Value;
namespace json = platform::json;

constexpr const char* kChromium = "/usr/bin/chromium";

using lumivane::replies::Version;
using Target = lumivane::replies::CreatedTarget;
using Attached = lumivane::replies::AttachedTarget;

TEST(Chromium, PageSessionEvaluatesAndCloseLeavesNothingBehind) {
  // Machines without an executable browser at this path skip the test instead of failing it.
  if (::access(kChromium, X_OK) != 0) GTEST_SKIP() << "no browser at " << kChromium;
  auto dir = platform::TempDir::create(platform::tempDirectory(), "cdp-chromium-");
  ASSERT_THAT(dir, IsOk());
  const std::string profile = dir->path();

  // The 60 seconds are one deadline shared by the calls below, not an allowance for each of them.
  const Context ctx = Context::background().withTimeout(std::chrono::seconds(60));
  auto opened = lumivane::openCDP(ctx, kChromium, profile);
  ASSERT_THAT(opened, IsOk());
  cdp& c = **opened;

  Version version;
  ASSERT_TRUE(c.call(ctx, "Browser.getVersion", {}, "", &version));
  EXPECT_NE(version.product, "");
  EXPECT_NE(version.userAgent, "");

  Target target;
  auto created = c.call(ctx, "Target.createTarget", Value::Object{{"url", "about:blank"}}, "", &target);
  ASSERT_THAT(created, IsOk());
  ASSERT_NE(target.targetId, "");
  Attached attached;
  // With flatten set, the page's messages travel over this same connection and are told apart by
  // their session id, which is why evaluate takes the session as an argument.
  auto attach = c.call(ctx, "Target.attachToTarget", Value::Object{{"targetId", target.targetId}, {"flatten", true}},
                       "", &attached);
  ASSERT_THAT(attach, IsOk());
  const std::string session = attached.sessionId;
  ASSERT_NE(session, "");

  std::int64_t two = 0;
  auto sum = c.evaluate(ctx, session, "1+1", &two);
  ASSERT_THAT(sum, IsOk());
  EXPECT_EQ(two, 2);

  std::string text;
  // The browser evaluates the escape itself and returns the real character, so the reply must be
  // decoded back to U+2028 and the markup characters must arrive unchanged.
  ASSERT_TRUE(c.evaluate(ctx, session, "[1,2].map(x=>x<2?'<&>':'\\u2028').join('')", &text));
  EXPECT_EQ(text, "<&>\u2028");

  std::int64_t untouched = 7;
  // A JSON null counts as a value and leaves the destination as it was, while undefined comes
  // without a value and fails.
  ASSERT_TRUE(c.evaluate(ctx, session, "null", &untouched));
  EXPECT_EQ(untouched, 7);
  auto undefinedValue = c.evaluate(ctx, session, "undefined", &untouched);
  EXPECT_FALSE(undefinedValue) << "an expression without a returnable value is a decoding error";

  // A null destination gives nothing to deduce the type from, so it is spelled out.
  auto thrown = c.evaluate<std::int64_t>(ctx, session, "(()=>{throw new Error('boom')})()", nullptr);
  EXPECT_THAT(thrown, FailsWithText("browser evaluation failed"));

  auto unknown = c.callRaw(ctx, "No.suchMethod", {}, session, nullptr);
  EXPECT_THAT(unknown, FailsWithText("browser command failed: No.suchMethod"));

  EXPECT_FALSE(cdptest::processesWithHome(profile).empty());
  std::error_code ec;
  // The link has to be read while the browser still runs. Its target names a directory that is
  // checked at the end; if the link cannot be read, the path is empty and that check is skipped.
  const fs::path lockLink = fs::read_symlink(fs::path(profile) / "SingletonSocket", ec);
  c.close();
  EXPECT_TRUE(cdptest::processesWithHome(profile).empty()) << "a browser process outlived close";

  // Removal comes after close, since a running browser could go on writing into the profile.
  lumivane::removeBrowserProfile(profile);
  EXPECT_FALSE(fs::exists(profile));
  if (!lockLink.empty()) {
    // Deleting the profile is not enough: the directory the link pointed into must be gone too.
    EXPECT_FALSE(fs::exists(lockLink.parent_path())) << lockLink;
  }
}

}  // namespace
