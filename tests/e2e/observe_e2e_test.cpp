// The whole worker against the real Chromium, the real origin and the
// fixture game.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e_support.hpp"
#include "lumivane/run/observe_run.hpp"
#include "platform/context.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::FailsWithText;
using resultmatchers::IsOk;

namespace {

using e2e::RoundSpec;
using e2e::Sandbox;

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class ObserveE2E : public ::testing::Test {
 protected:
  platform::Result<lumivane::BrowserResult> observe(const lumivane::Work& w,
                                                    platform::Context ctx = platform::Context::background()) {
    return lumivane::Observe(ctx.withTimeout(std::chrono::seconds(135)), e2e::kBrowser, box.frontend(), box.output(),
                             w);
  }

  void expectNothingLeft() const { box.expectNothingLeft(); }

  Sandbox box;
};

TEST_F(ObserveE2E, ReplaysTheRoundWithControls) {
  RoundSpec round;
  round.events = 50;
  round.entry = "slow.html";  // 400 ms per event, so controls always find one in progress
  round.actions = {"replay", "skip", "turbo", "wait:complete"};
  auto w = box.work(round);
  auto r = observe(w);
  ASSERT_THAT(r, IsOk());

  EXPECT_TRUE(r->errors.empty()) << r->errors.front();
  EXPECT_TRUE(r->completed);
  EXPECT_EQ(r->adapter, "lumen-reels-fixture");
  EXPECT_NE(r->runtime.find("Chrome"), std::string::npos) << r->runtime;
  ASSERT_TRUE(w.scenario.events);
  EXPECT_EQ(r->events, *w.scenario.events);
  EXPECT_EQ(r->displayedPayoutX100, w.scenario.payoutX100);
  EXPECT_EQ(r->lifecycle, (lumivane::Lifecycle{1, 1, false}));
  EXPECT_EQ(r->replayRequests, 1);
  EXPECT_EQ(r->deniedRequests, 0);

  // replay first, the acknowledged controls, wait:complete last.
  ASSERT_EQ(r->actions.size(), 4u);
  EXPECT_EQ(r->actions.front(), (lumivane::Action{"replay", "pass", "The runner invoked the saved replay."}));
  EXPECT_EQ(r->actions.back(),
            (lumivane::Action{"wait:complete", "pass", "Every event handler and the round completed."}));
  for (const auto& a : r->actions) EXPECT_EQ(a.status, "pass") << a.name;
  ASSERT_TRUE(r->profile.actions);
  EXPECT_EQ(*r->profile.actions, (std::vector<std::string>{"replay", "skip", "turbo", "wait:complete"}));

  EXPECT_EQ(r->viewportWidth, 1280);
  EXPECT_EQ(r->viewportHeight, 720);
  EXPECT_EQ(r->profile.width, 1280);
  EXPECT_FALSE(r->reducedMotion);

  const std::string png = readFile(box.output() + "/screenshot.png");
  EXPECT_EQ(r->screenshot,
            (lumivane::File{"screenshot.png", static_cast<std::int64_t>(png.size()), lumivane::Digest(png)}));
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  struct stat st {};
  ASSERT_EQ(::stat((box.output() + "/screenshot.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string printed = lumivane::printResult(*r);
  EXPECT_EQ(printed.rfind(R"({"runtime":")", 0), 0u);
  EXPECT_NE(printed.find(R"("completed":true,"displayedPayoutX100":"150","lifecycle":)"), std::string::npos);
  expectNothingLeft();
}

TEST_F(ObserveE2E, RecordedProblemsKeepTheRunSuccessful) {
  struct Case {
    const char* entry;
    std::int64_t timeoutMs;
    // Each entry: one of these texts must be among the errors.
    std::vector<std::vector<std::string>> wantErrors;
    std::optional<bool> completed;  // nullopt: depends on the timing of the page's messages
  };
  const Case cases[] = {
      {"wrong-event.html",
       30000,
       {{"started event differs from saved replay"}, {"browser run: game execution reported errors"}},
       false},
      // The budget also covers the browser's start-up and page set-up, so it
      // leaves room for a slow machine. It ends during a pause between probes
      // (the wait's own text) or during a probe (the budget's text).
      {"no-adapter.html",
       4000,
       {{"browser run: no supported game adapter became ready", "browser run: context deadline exceeded"}},
       false},
      // The error is logged as the page starts; whether the short round has
      // already completed when the driver next looks is a race the driver
      // settles either way (completion first wins).
      {"console-error.html", 30000, {{"console: \"fixture: deliberate console error\""}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    RoundSpec round;
    round.entry = c.entry;
    round.timeoutMs = c.timeoutMs;
    auto r = observe(box.work(round));
    ASSERT_THAT(r, IsOk());
    for (const auto& oneOf : c.wantErrors) {
      EXPECT_TRUE(std::any_of(oneOf.begin(), oneOf.end(), [&](const std::string& e) { return contains(r->errors, e); }))
          << oneOf.front() << " in " << ::testing::PrintToString(r->errors);
    }
    if (c.completed) {
      EXPECT_EQ(r->completed, *c.completed);
    }
    EXPECT_GT(r->screenshot.bytes, 0);
    expectNothingLeft();
  }
}

TEST_F(ObserveE2E, WarningsAndDeniedRequests) {
  RoundSpec console;
  console.entry = "console-error.html";
  auto r = observe(box.work(console));
  ASSERT_THAT(r, IsOk());
  EXPECT_TRUE(contains(r->warnings, "\"fixture: deliberate console warning\""))
      << ::testing::PrintToString(r->warnings);

  RoundSpec outside;
  outside.entry = "outside-request.html";
  auto o = observe(box.work(outside));
  ASSERT_THAT(o, IsOk());
  // The POST to the origin reaches the request filter and is failed there;
  // the fetch of another origin is already stopped by the page's content
  // security policy, which the browser reports as an error.
  EXPECT_EQ(o->deniedRequests, 1) << ::testing::PrintToString(o->errors);
  EXPECT_TRUE(contains(o->errors, "browser run: game execution reported errors"));
  EXPECT_TRUE(std::any_of(o->errors.begin(), o->errors.end(), [](const std::string& e) {
    return e.rfind("browser: ", 0) == 0 && e.find("example.invalid") != std::string::npos;
  })) << ::testing::PrintToString(o->errors);
  expectNothingLeft();
}

TEST_F(ObserveE2E, ViewportOverLimitFailsAfterTheBrowserStarted) {
  RoundSpec round;
  round.width = 4097;
  round.height = 600;
  auto r = observe(box.work(round));
  EXPECT_THAT(r, FailsWithText("browser viewport exceeds 4096 pixels"));
  expectNothingLeft();
}

TEST_F(ObserveE2E, MobileProfileAndReducedMotion) {
  RoundSpec round;
  round.width = 599;
  round.height = 900;
  round.reducedMotion = true;
  auto r = observe(box.work(round));
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->viewportWidth, 599);
  EXPECT_EQ(r->viewportHeight, 900);
  EXPECT_TRUE(r->reducedMotion);
  EXPECT_TRUE(r->profile.reducedMotion);
  EXPECT_TRUE(r->completed);
  expectNothingLeft();
}

TEST_F(ObserveE2E, BrowserKilledDuringTheDrive) {
  RoundSpec round;
  round.entry = "slow.html";
  round.events = 50;
  auto w = box.work(round);
  std::thread killer([this] {
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (auto pid = box.browserMain(); pid && i > 40) {
        ::kill(*pid, SIGKILL);
        return;
      }
    }
  });
  auto r = observe(w);
  killer.join();
  // The drive ends with the connection's error; the screenshot then cannot
  // be taken (the closed connection, or the write to the dead browser's
  // pipe, fails), so the run fails as a whole.
  EXPECT_THAT(r, ::testing::AnyOf(FailsWithText("browser debugger closed"), FailsWithText("write: broken pipe")));
  expectNothingLeft();
}

TEST_F(ObserveE2E, CancelledDuringTheDrive) {
  RoundSpec round;
  round.entry = "slow.html";
  round.events = 50;
  auto w = box.work(round);
  platform::Context ctx = platform::Context::background().withCancel();
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(std::chrono::seconds(6));  // well into a 20 s drive
    ctx.cancel();
  });
  auto r = observe(w, ctx);
  canceller.join();
  // Which phase the cancellation meets depends on the machine's speed: before
  // the drive the run fails with the context's error; during it the drive's
  // error is recorded and the run either completes its final phase or loses
  // the browser connection. In every case it ends at once and cleanly.
  if (r) {
    ASSERT_FALSE(r->errors.empty());
    EXPECT_EQ(r->errors.front().rfind("browser run: ", 0), 0u) << r->errors.front();
    EXPECT_FALSE(r->completed);
  } else {
    EXPECT_THAT(r, ::testing::AnyOf(FailsWithText("browser debugger closed"), FailsWithText("context canceled")));
  }
  expectNothingLeft();
}

}  // namespace
