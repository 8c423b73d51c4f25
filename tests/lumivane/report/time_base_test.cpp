// One time base per table: under the stepped clock page time leads with the
// wall time beside it, under the real clock (or with no clock recorded)
// only the wall time, and each table of the order page names its base.
#include "lumivane/report/time_base.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "lumivane/report/order_page.hpp"
#include "platform/json_value.hpp"

namespace {

namespace json = platform::json;
using lumivane::report::TimeBase;
using ::testing::HasSubstr;
using ::testing::Not;

json::Value parsed(const std::string& text) { return json::parseValueTree(text).value(); }

TEST(TimeBase, PageTimeLeadsOnlyUnderTheSteppedClock) {
  struct Case {
    std::string name;
    std::string clock;   // the trace's "clock" member, "" for none
    std::string record;  // one record of the trace
    std::string at;
  };
  const Case cases[] = {
      {"stepped", R"({"name":"stepped","seed":"1","frameMs":20})", R"({"atMs":452.8,"pageMs":20})",
       "page 20.0 ms \u00b7 wall 452.8 ms"},
      // The origin's threads know no page time.
      {"stepped, a request", R"({"name":"stepped","seed":"1","frameMs":20})", R"({"atMs":3})", "wall 3.0 ms"},
      {"stepped, page time null", R"({"name":"stepped","seed":"1","frameMs":20})", R"({"atMs":3,"pageMs":null})",
       "wall 3.0 ms"},
      {"real", R"({"name":"real"})", R"({"atMs":452.8,"pageMs":20})", "wall 452.8 ms"},
      {"no clock recorded", "", R"({"atMs":452.8})", "wall 452.8 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto base = TimeBase::of(parsed(c.clock.empty() ? "{}" : R"({"clock":)" + c.clock + "}"));
    EXPECT_EQ(base.at(parsed(c.record)), c.at);
    EXPECT_EQ(base.named().starts_with("page time"), c.clock.find("stepped") != std::string::npos);
  }
}

TEST(TimeBase, EachTableOfASteppedRunsPageNamesItsBase) {
  lumivane::report::OrderOutcome o;
  o.name = "o";
  o.verdict = "failed";
  lumivane::report::OrderFiles files;
  files.trace = R"({"trace":1,"clock":{"name":"stepped","seed":"1","frameMs":20},)"
                R"("phases":[{"name":"adapter ready","atMs":452.8,"pageMs":0}],"requests":[],)"
                R"("messages":[{"atMs":460.5,"pageMs":0,"text":"{}","verdict":"accepted","problem":""}],)"
                R"("comparisons":[],"notes":[{"atMs":470,"pageMs":20,"kind":"console error","text":"x"}],)"
                R"("frames":[{"name":"000-ready.png","kind":"ready","atMs":452.8,"pageMs":0}]})";
  files.frames = {{"000-ready.png", "frames/000-ready.png"}};
  const std::string page = lumivane::report::renderOrderPage(o, files);
  EXPECT_THAT(page, HasSubstr("<figcaption>adapter ready \u00b7 page 0.0 ms \u00b7 wall 452.8 ms</figcaption>"));
  EXPECT_THAT(page, HasSubstr("<summary>Frames (1) \u00b7 page time of the stepped clock"));
  EXPECT_THAT(page, HasSubstr("<th>Page ms</th><th>Wall ms</th><th>Verdict</th>"));
  EXPECT_THAT(page, HasSubstr("<td class=\"num\">0.0</td><td class=\"num\">460.5</td>"));
  EXPECT_THAT(page, HasSubstr("page 20.0 ms \u00b7 wall 470.0 ms &middot; console error: x"));
  EXPECT_THAT(page, HasSubstr("<h3>Timeline \u00b7 wall time since the browser started</h3>"));
  // What the trace has no record of is said once, not as empty tables.
  EXPECT_THAT(page, HasSubstr("The trace has no requests."));
  EXPECT_THAT(page, Not(HasSubstr("Requests (0)")));
}

}  // namespace
