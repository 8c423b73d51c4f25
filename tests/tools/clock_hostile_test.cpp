// Pages that turn on the stepped clock once the replay is under way
// (tests/fixtures/clock-hostile), each through lumivane-run in the real
// browser: whatever the page does to the clock, the run ends before its
// budget does, either passing or naming what went wrong with the clock, and
// leaves no browser process and nothing in its temporary directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lumivane/report/json_view.hpp"
#include "lumivane/report/summary.hpp"
#include "platform/json_value.hpp"
#include "support/fixture_game_order.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
namespace view = lumivane::report::jsonview;
using ::testing::HasSubstr;

// Short, so that a run that waits its budget out stands apart from one that
// ends on what the page did; room enough for a loaded machine to reach the
// replay well within it.
constexpr std::int64_t kTimeoutMs = 30000;
constexpr const char* kEntry = "clock-hostile.html";

// Processes whose command line mentions `text` (the browser names its
// profile directory, under the test's private temporary directory).
std::vector<std::string> processesMentioning(const std::string& text) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find(text) != std::string::npos) found.push_back(pid);
  }
  return found;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

TEST(ClockHostile, EachPageEndsBeforeItsBudgetWithTheClockNamedAndNothingLeft) {
  struct Case {
    const char* fixture;
    const char* cause;  // what a failure names
  };
  const Case cases[] = {
      {"math-max", "page clock answered a time outside the step"},
      {"array-shift", "page clock did not answer"},
      {"promise-then", "page clock did not answer"},
  };
  auto root = platform::TempDir::create(platform::tempDirectory(), "clock-hostile-test-");
  ASSERT_TRUE(root.has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string dir = root->path() + "/" + c.fixture;
    const std::string tmp = dir + "/tmp";
    fs::create_directories(tmp);
    const std::string snippet =
        toolstest::readFile(std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/clock-hostile/" + c.fixture + ".html");
    const toolstest::FixtureGameOrder order(dir, "order", kEntry, toolstest::pageWith(kEntry, snippet),
                                            {.events = 8, .timeoutMs = kTimeoutMs});
    toolstest::Run r;
    {
      toolstest::ScopedTmpdir privateTmp(tmp);
      r = toolstest::runTool("lumivane-run", {"--jobs", "1", "--report", dir + "/report", order.work()}, dir);
    }
    auto summary = lumivane::report::readSummary(toolstest::readFile(dir + "/report/summary.json"));
    ASSERT_TRUE(summary && summary->orders.size() == 1) << r.err;
    const auto& outcome = summary->orders.front();
    // The page clock takes its built-ins before the page runs: such a page
    // cannot turn on it and simply passes. Should one get through, the
    // failure still names the clock rather than the budget.
    EXPECT_EQ(outcome.verdict, "passed") << outcome.error;
    if (outcome.verdict != "passed") {
      const std::string causes = ::testing::PrintToString(outcome.causes) + outcome.error;
      EXPECT_THAT(causes, HasSubstr(c.cause)) << causes;
      auto trace = json::parseValueTree(toolstest::readFile(dir + "/report/orders/" + outcome.name + "/trace.json"));
      ASSERT_TRUE(trace.has_value());
      for (const auto& f : view::array(*trace, "failures")) {
        EXPECT_EQ(view::text(f, "budget"), "") << "ended by its budget: " << view::text(f, "error");
      }
    }
    EXPECT_THAT(processesMentioning(tmp), ::testing::IsEmpty());
    EXPECT_THAT(entries(tmp), ::testing::IsEmpty());
  }
}

}  // namespace
