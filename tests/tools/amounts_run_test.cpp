// visual.amounts through lumivane-run, with the fixture game in the real
// browser and no baseline: on a desktop in German with euros and on a phone
// in US English with dollars, the correct game passes with every amount it
// declares judged, a game that shows every win at ten times fails, and so
// does one that declares the right text but draws another, each naming the
// frame, what the book says and what the page declared or showed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lumivane/report/json_view.hpp"
#include "lumivane/report/summary.hpp"
#include "platform/json_value.hpp"
#include "support/fixture_game_order.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace json = platform::json;
namespace view = lumivane::report::jsonview;
using ::testing::HasSubstr;

// A reveal, a line win of 0.80 stakes and the round's final win of the same.
constexpr const char* kBook =
    R"({"id":7,"payoutMultiplier":80,"events":[{"index":0,"type":"reveal","board":[1,2]},)"
    R"({"index":1,"type":"winInfo","totalWin":80},{"index":2,"type":"finalWin","amount":80}]})";

const json::Value* check(const json::Value& verdict, std::string_view id) {
  for (const auto& c : view::array(verdict, "checks")) {
    if (view::text(c, "id") == id) return &c;
  }
  return nullptr;
}

TEST(AmountsRun, TheBooksAmountsOnScreenWithoutABaselineOnADesktopAndAPhone) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "amounts-run-test-").value();
  struct Profile {
    releaseqa::Profile profile;
    std::string win;  // 0.80 stakes as the profile shows it
    std::string tenTimes;
  };
  const Profile profiles[] = {
      {{"desktop", 1280, 720, "EUR", "de", false, std::vector<std::string>{}},
       "0,80\xC2\xA0\xE2\x82\xAC",
       "8,00\xC2\xA0\xE2\x82\xAC"},
      {{"phone", 390, 844, "USD", "en-US", false, std::vector<std::string>{}}, "$0.80", "$8.00"},
  };
  struct Case {
    std::string amounts;
    std::string verdict;
    // In a difference of the check, with {win} and {ten} for the profile's
    // texts and * for the box's place, which depends on the layout.
    std::string says;
  };
  const Case cases[] = {
      {"", "passed", ""},
      {"ten-times", "failed", "002-event-1-winInfo: the page declares {ten}; the book's /events/1/totalWin is {win}"},
      {"draws-other", "failed",
       "002-event-1-winInfo: the box at * shows {ten}; the book's /events/1/totalWin is {win}"},
  };
  std::vector<std::string> works;
  std::vector<std::pair<const Profile*, const Case*>> order;
  for (const auto& p : profiles) {
    for (const auto& c : cases) {
      const std::string name = p.profile.name + "-" + (c.amounts.empty() ? "correct" : c.amounts);
      const toolstest::FixtureGameOrder game(dir.path(), name, "index.html",
                                             c.amounts.empty() ? nullptr : toolstest::amountsMode(c.amounts),
                                             {.bookId = 7, .profile = p.profile, .book = kBook});
      works.push_back(game.work());
      order.emplace_back(&p, &c);
    }
  }
  const std::string report = dir.path() + "/report";
  std::vector<std::string> args{"--jobs", "3", "--report", report};
  args.insert(args.end(), works.begin(), works.end());
  const auto r = toolstest::runTool("lumivane-run", args, dir.path());
  auto summary = lumivane::report::readSummary(toolstest::readFile(report + "/summary.json"));
  ASSERT_TRUE(summary.has_value()) << r.err;
  ASSERT_EQ(summary->orders.size(), works.size());
  // The failures reach the JUnit file as every other check's do.
  EXPECT_THAT(toolstest::readFile(report + "/junit.xml"), HasSubstr("visual.amounts"));
  for (std::size_t i = 0; i < works.size(); ++i) {
    const auto& [p, c] = order[i];
    const auto& o = summary->orders[i];
    SCOPED_TRACE(p->profile.name + " " + c->amounts);
    auto verdict = json::parseValueTree(toolstest::readFile(report + "/orders/" + o.name + "/verdict.json"));
    ASSERT_TRUE(verdict.has_value());
    const json::Value* amounts = check(*verdict, "visual.amounts");
    ASSERT_NE(amounts, nullptr);
    std::string differences;
    for (const auto& d : o.differences) differences += d.check + ": " + d.text + "\n";
    EXPECT_EQ(o.verdict, c->verdict) << differences;
    if (c->says.empty()) {
      EXPECT_EQ(view::text(*amounts, "status"), "pass") << differences;
      // The line win, the final win and the payout on the final frame.
      EXPECT_THAT(view::text(*amounts, "detail"), HasSubstr("3 amounts on screen judged against the book, 0 not"));
      for (const auto& d : o.differences) EXPECT_NE(d.check, "visual.amounts") << d.text;
      continue;
    }
    std::string says = c->says;
    for (const auto& [key, value] :
         {std::pair{std::string("{win}"), p->win}, std::pair{std::string("{ten}"), p->tenTimes}}) {
      for (auto at = says.find(key); at != std::string::npos; at = says.find(key)) says.replace(at, key.size(), value);
    }
    EXPECT_EQ(view::text(*amounts, "status"), "fail");
    const auto star = says.find('*');
    const std::string head = says.substr(0, star);
    const std::string tail = star == std::string::npos ? "" : says.substr(star + 1);
    bool named = false;
    for (const auto& d : o.differences) {
      named =
          named || (d.check == "visual.amounts" && d.text.starts_with(head) && d.text.find(tail) != std::string::npos);
    }
    EXPECT_TRUE(named) << "wanted: " << says << "\n" << differences;
  }
}

}  // namespace
