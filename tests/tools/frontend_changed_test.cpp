// A front-end file changed after its work order was made, run through
// lumivane-run in the real browser: the origin refuses the game's script,
// the run ends on that at once rather than when its budget does, and the
// first cause names the file and what differs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "lumivane/report/json_view.hpp"
#include "lumivane/report/summary.hpp"
#include "platform/json_value.hpp"
#include "support/fixture_game_order.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
namespace view = lumivane::report::jsonview;

TEST(FrontendChanged, AChangedScriptIsTheFirstCauseAndEndsTheRunAtOnce) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> tamper;
    const char* cause;
  };
  const Case cases[] = {
      {"one byte changed", [](std::string& js) { js.back() = js.back() == ' ' ? '\t' : ' '; },
       "the front-end file game.js no longer matches the work order's manifest: its digest changed (the origin "
       "refused it, 409)"},
      {"a line appended", [](std::string& js) { js += "\n// patched after packing\n"; },
       "the front-end file game.js no longer matches the work order's manifest: its size changed (the origin "
       "refused it, 409)"},
  };
  auto root = platform::TempDir::create(platform::tempDirectory(), "frontend-changed-test-");
  ASSERT_TRUE(root.has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root->path() + "/" + std::to_string(&c - cases);
    const std::string tmp = dir + "/tmp";
    fs::create_directories(tmp);
    const toolstest::FixtureGameOrder order(dir, "order", "index.html", nullptr, {.events = 8, .timeoutMs = 60000});
    const std::string script = dir + "/order/frontend/game.js";
    std::string js = toolstest::readFile(script);
    ASSERT_FALSE(js.empty());
    c.tamper(js);
    toolstest::writeFile(script, js);
    toolstest::Run r;
    {
      toolstest::ScopedTmpdir privateTmp(tmp);
      r = toolstest::runTool("lumivane-run", {"--jobs", "1", "--report", dir + "/report", order.work()}, dir);
    }
    EXPECT_EQ(r.status, 1) << r.err;
    auto summary = lumivane::report::readSummary(toolstest::readFile(dir + "/report/summary.json"));
    ASSERT_TRUE(summary && summary->orders.size() == 1) << r.err;
    const auto& outcome = summary->orders.front();
    EXPECT_EQ(outcome.verdict, "failed");
    ASSERT_FALSE(outcome.causes.empty()) << outcome.error;
    EXPECT_EQ(outcome.causes.front(), c.cause);
    // Ended by the refusal, not by a budget that ran out.
    auto trace = json::parseValueTree(toolstest::readFile(dir + "/report/orders/" + outcome.name + "/trace.json"));
    ASSERT_TRUE(trace.has_value());
    const auto& failures = view::array(*trace, "failures");
    ASSERT_FALSE(failures.empty());
    for (const auto& f : failures) EXPECT_EQ(view::text(f, "budget"), "") << view::text(f, "error");
    EXPECT_THAT(view::text(failures.front(), "error"), ::testing::HasSubstr("game.js"));
    EXPECT_TRUE(fs::is_empty(tmp)) << "a profile or lock directory was left";
  }
}

}  // namespace
