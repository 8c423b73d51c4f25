// index.html: failures first, every text escaped, each order complete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "lumivane/report/index_page.hpp"
#include "report_cases.hpp"

namespace {

using namespace lumivane::report;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace reportcases;

TEST(IndexPage, FailuresFirstEveryTextEscapedAndEachOrderComplete) {
  const Summary s = mixedBatch();
  std::map<std::string, OrderFiles> files;
  files["pass"] = {kTrace, checksVerdict({}), R"({"errors":[],"warnings":["w <1>"]})",
                   "data:image/png;base64,iVBORw0KGgo="};
  files["wrong<event>"] = {kTrace, checksVerdict({"browser.events", "browser.errors"}),
                           R"({"errors":["console: <b>boom</b>"],"warnings":[]})",
                           "orders/wrong<event>/screenshot.png"};
  files["short"] = {R"({"trace":1,"phases":[],"failures":[{"phase":"navigated","budget":"run budget 1000 ms",)"
                    R"("error":"context deadline exceeded"},{"phase":"final phase","budget":"final phase 5000 ms",)"
                    R"("error":"context deadline exceeded"}],"requests":[],"messages":[],"comparisons":[],"notes":[]})",
                    "", "", ""};
  const std::string html = renderIndex(s, files);

  // Failures on top: error, refused, failed, then passed, in the overview and the sections.
  const auto at = [&](std::string_view id) { return html.find(std::string("id=\"order-") + std::string(id) + "\""); };
  ASSERT_NE(at("short"), std::string::npos);
  EXPECT_LT(at("short"), at("broken"));
  EXPECT_LT(at("broken"), at("wrong&lt;event&gt;"));
  EXPECT_LT(at("wrong&lt;event&gt;"), at("pass"));
  EXPECT_EQ(count(html, "<tr class=\"order-row "), 4u);
  EXPECT_EQ(count(html, "<section class=\"order "), 4u);

  // Nothing from the game or the order's name becomes markup.
  for (const char* raw : {"<script>", "<img src=x", "<b>", "<x>", "wrong<event>", "w <1>"}) {
    EXPECT_THAT(html, Not(HasSubstr(raw))) << raw;
  }
  EXPECT_THAT(html, HasSubstr("&lt;/li&gt;&lt;script&gt;alert(2)&lt;/script&gt;"));
  EXPECT_THAT(html, Not(HasSubstr("<script")));
  // No external assets: the only URLs are data: and the report's own relative ones.
  EXPECT_THAT(html, Not(HasSubstr("src=\"http")));
  EXPECT_THAT(html, Not(HasSubstr("<link")));

  // Twelve checks for each order with a verdict, what differs under the failing one.
  EXPECT_EQ(count(html, "<tr class=\"check "), 24u);
  EXPECT_THAT(html, HasSubstr("<li>event 1 (reveal): presented differs at /fixtureChanged: saved nothing, presented "
                              "true</li>"));
  // The timeline marks the mismatch with its path and both values, and draws the failure.
  EXPECT_EQ(count(html, "<svg class=\"timeline\""), 3u);
  EXPECT_THAT(html, HasSubstr("event 1 (reveal): differs at /amount: saved 20, presented 25"));
  EXPECT_THAT(html, HasSubstr("failed in navigated (run budget 1000 ms): context deadline exceeded; then failed in "
                              "final phase (final phase 5000 ms): context deadline exceeded"));
  // The request table, the source of a console message, the screenshots.
  EXPECT_THAT(html, HasSubstr("<td>other origin</td>"));
  EXPECT_THAT(html, HasSubstr("(http://127.0.0.1:4/game.js:12)"));
  EXPECT_THAT(html, HasSubstr("<img class=\"screenshot\" src=\"data:image/png;base64,iVBORw0KGgo=\""));
  EXPECT_THAT(html, HasSubstr("src=\"orders/wrong&lt;event&gt;/screenshot.png\""));
  EXPECT_THAT(html, HasSubstr("work order refused"));
  // A starved run is flagged beside its verdict, in the overview and its section.
  EXPECT_EQ(count(html, "<span class=\"verdict starved\">starved</span>"), 2u);
  EXPECT_THAT(html, HasSubstr("How the page ran: 2.0 frames/s, browser CPU 15.0 s, load 17.50 -&gt; 21.25"));
  // What ended a run leads its row in the overview and its section, in order.
  EXPECT_THAT(
      html,
      HasSubstr(
          "<td class=\"why\">the game adapter never became ready (last phase reached: &quot;navigated&quot;); the "
          "run budget of 1000 ms ended</td>"));
  EXPECT_THAT(html, HasSubstr("<ol class=\"causes\"><li>the game adapter never became ready (last phase reached: "
                              "&quot;navigated&quot;); the run budget of 1000 ms ended</li><li>the final phase"));
  EXPECT_LT(html.find("<ol class=\"causes\"><li>the page opened a dialog"), html.find("<tr class=\"check fail\""));
}

}  // namespace
