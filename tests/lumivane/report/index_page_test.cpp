// index.html and the order pages: failures first, every text escaped, the
// index a list that links to each order's page, and each page complete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "lumivane/report/index_page.hpp"
#include "lumivane/report/order_page.hpp"
#include "report_cases.hpp"
#include "support/own_script.hpp"

namespace {

using namespace lumivane::report;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace reportcases;

// The files behind each order of mixedBatch().
std::map<std::string, OrderFiles> mixedFiles() {
  std::map<std::string, OrderFiles> files;
  files["pass"] = {kTrace, checksVerdict({}), R"({"errors":[],"warnings":["w <1>"]})", "screenshot.png"};
  files["wrong<event>"] = {kTrace, checksVerdict({"browser.events", "browser.errors"}),
                           R"({"errors":["console: <b>boom</b>"],"warnings":[]})", "screenshot.png"};
  files["short"] = {R"({"trace":1,"phases":[],"failures":[{"phase":"navigated","budget":"run budget 1000 ms",)"
                    R"("error":"context deadline exceeded"},{"phase":"final phase","budget":"final phase 5000 ms",)"
                    R"("error":"context deadline exceeded"}],"requests":[],"messages":[],"comparisons":[],"notes":[]})",
                    "", "", ""};
  files["broken"] = {};
  return files;
}

// Nothing from the game or the order's name becomes markup, and nothing is
// loaded from elsewhere.
void expectInert(const std::string& page) {
  const std::string html = reporttest::withoutOwnScript(page);
  for (const char* raw : {"<script", "<img src=x", "<b>", "<x>", "wrong<event>", "w <1>"}) {
    EXPECT_THAT(html, Not(HasSubstr(raw))) << raw;
  }
  EXPECT_THAT(html, Not(HasSubstr("src=\"http")));
  EXPECT_THAT(html, Not(HasSubstr("<link")));
}

TEST(IndexPage, ListsTheOrdersFailuresFirstEachLinkingToItsPage) {
  Summary s = mixedBatch();
  s.orders[1].error = std::string(1000, 'x') + "\xC3\xA9 the end";
  const std::string html = renderIndex(s);
  expectInert(html);

  // Failures on top: error, refused, failed, then passed.
  const auto at = [&](std::string_view id) { return html.find(std::string("id=\"order-") + std::string(id) + "\""); };
  ASSERT_NE(at("short"), std::string::npos);
  EXPECT_LT(at("short"), at("broken"));
  EXPECT_LT(at("broken"), at("wrong&lt;event&gt;"));
  EXPECT_LT(at("wrong&lt;event&gt;"), at("pass"));
  EXPECT_EQ(count(html, "<tr class=\"order-row "), 4u);
  // The index holds no order's section: its page does.
  EXPECT_EQ(count(html, "<section class=\"order "), 0u);
  EXPECT_THAT(html, HasSubstr("<a href=\"orders/wrong%3Cevent%3E/index.html\">wrong&lt;event&gt;</a>"));
  EXPECT_THAT(html, HasSubstr("<a href=\"orders/pass/index.html\">pass</a>"));
  // What ended a run leads its row; a long one is cut short where a character begins.
  EXPECT_THAT(html, HasSubstr("<td class=\"why\">the game adapter never became ready (last phase reached: "
                              "&quot;navigated&quot;); the run budget of 1000 ms ended</td>"));
  EXPECT_THAT(html, Not(HasSubstr("the end")));
  EXPECT_EQ(count(html, "<span class=\"verdict starved\">starved</span>"), 1u);
}

// The batch's time where it ran its orders; a gathering of outcomes that
// ran elsewhere takes a moment, which the index leaves out, and an outcome
// with no time of its own shows none.
TEST(IndexPage, SaysTheBatchsTimeOnlyWhereItRanTheOrders) {
  struct Case {
    std::string name;
    std::int64_t batchMs, orderMs;
    std::string totals;  // how the totals line ends
    std::string time;    // the order's time cell
  };
  const Case cases[] = {
      {"ran here", 9000, 4200, "outcomes unbound &middot; 9.0 s &middot; exit status 0</p>", "4.2 s"},
      {"gathered", 40, 4200, "outcomes unbound &middot; exit status 0</p>", "4.2 s"},
      {"gathered, no order's time", 0, 0, "outcomes unbound &middot; exit status 0</p>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = outcome("pass", kPassed);
    o.wallMs = c.orderMs;
    const std::string html = renderIndex(summarize({o}, c.batchMs));
    EXPECT_THAT(html, HasSubstr(c.totals));
    EXPECT_THAT(html, HasSubstr("<td class=\"num\">" + c.time + "</td>"));
  }
}

TEST(OrderPage, EachOrderCompleteWithItsOwnFiles) {
  const Summary s = mixedBatch();
  const auto files = mixedFiles();
  std::map<std::string, std::string> pages;
  for (const auto& o : s.orders) {
    pages[o.name] = renderOrderPage(o, files.at(o.name));
    SCOPED_TRACE(o.name);
    expectInert(pages[o.name]);
    EXPECT_EQ(count(pages[o.name], "<section class=\"order "), 1u);
  }
  const std::string& failed = pages["wrong<event>"];
  EXPECT_THAT(failed, HasSubstr("&lt;/li&gt;&lt;script&gt;alert(2)&lt;/script&gt;"));
  // Twelve checks, what differs under the failing one.
  EXPECT_EQ(count(failed, "<tr class=\"check "), 12u);
  EXPECT_THAT(failed, HasSubstr("<li>event 1 (reveal): presented differs at /fixtureChanged: saved nothing, "
                                "presented true</li>"));
  // The timeline marks the mismatch with its path and both values.
  EXPECT_EQ(count(failed, "<svg class=\"timeline\""), 1u);
  EXPECT_THAT(failed, HasSubstr("event 1 (reveal): differs at /amount: saved 20, presented 25"));
  // The request table, the source of a console message, the screenshot beside the page.
  EXPECT_THAT(failed, HasSubstr("<td>other origin</td>"));
  EXPECT_THAT(failed, HasSubstr("(http://127.0.0.1:4/game.js:12)"));
  EXPECT_THAT(failed, HasSubstr("<img class=\"screenshot\" src=\"screenshot.png\""));
  // Its one cause leads the page, said once, before the failing checks.
  EXPECT_LT(failed.find("<p class=\"lead\" id=\"first-failure\">the page opened a dialog"),
            failed.find("<tr class=\"check fail\""));
  EXPECT_EQ(count(failed, "the page opened a dialog"), 1u);

  EXPECT_THAT(pages["short"], HasSubstr("failed in navigated (run budget 1000 ms): context deadline exceeded; then "
                                        "failed in final phase (final phase 5000 ms): context deadline exceeded"));
  EXPECT_THAT(pages["short"], HasSubstr("<ol class=\"causes\"><li>the game adapter never became ready (last phase "
                                        "reached: &quot;navigated&quot;); the run budget of 1000 ms ended</li><li>the "
                                        "final phase"));
  EXPECT_THAT(pages["short"], HasSubstr("How the page ran: 2.0 frames/s, browser CPU 15.0 s, load 17.50 -&gt; 21.25"));
  EXPECT_THAT(pages["short"], HasSubstr("<span class=\"verdict starved\">starved</span>"));
  EXPECT_THAT(pages["broken"], HasSubstr("work order refused"));
  EXPECT_THAT(pages["broken"], HasSubstr("No screenshot."));

  // Frames judged and not kept are said, not shown.
  OrderFiles dropped = files.at("pass");
  dropped.framesNotKept = 26;
  const std::string page = renderOrderPage(s.orders[0], dropped);
  EXPECT_THAT(page, HasSubstr("26 frames were judged and not kept"));
  EXPECT_THAT(page, Not(HasSubstr("class=\"filmstrip\"")));
}

// An order failing on an amount on screen, with an event difference
// listed before it: the amount's sentence is the first thing on its page,
// linking to its outlined frame, and the index's "Why"; failing checks come
// before the passing ones.
TEST(OrderPage, AWrongAmountOnScreenLeadsThePageAndTheIndex) {
  const std::string sentence =
      "004-event-3-winInfo: the box at 464,321 shows $8.00; the book's /events/3/totalWin is $0.80";
  auto o = outcome("tenfold", kFailed);
  o.failing = {"browser.events", "visual.amounts"};
  o.differences = {{"browser.events", "event 1 (reveal): presented differs at /a: saved 1, presented 2"},
                   {"visual.amounts", sentence}};
  const std::string box = R"({"frame":"004-event-3-winInfo.png","pointer":"/events/3/totalWin","x":464,"y":321,)"
                          R"("width":46,"height":21,"frameWidth":1280,"frameHeight":720,"book":"$0.80",)"
                          R"("declared":"","shown":"$8.00","outcome":"differs","why":")" +
                          sentence + "\"}";
  const std::string verdict =
      R"({"schema":1,"checks":[{"id":"inputs.current","status":"pass","detail":"d"},)"
      R"({"id":"browser.events","status":"fail","detail":"d"},{"id":"browser.payout","status":"pass","detail":"d"},)"
      R"({"id":"visual.amounts","status":"fail","detail":"d"}],"passed":false,"amounts":[)" +
      box + "," + R"({"frame":"005-final.png","pointer":"/payoutMultiplier","outcome":"differs","why":"another"},)" +
      R"({"frame":"005-final.png","pointer":"/payoutMultiplier","outcome":"matched"}]})";
  OrderFiles files{
      kTrace, verdict, "", "screenshot.png", {FilmFrame{"004-event-3-winInfo.png", "frames/004-event-3-winInfo.png"}}};
  files.frames[0].amounts.push_back({.frame = "004-event-3-winInfo.png",
                                     .frameWidth = 1280,
                                     .frameHeight = 720,
                                     .outcome = "differs",
                                     .why = sentence});
  const std::string page = renderOrderPage(o, files);

  const std::string shown =
      "004-event-3-winInfo: the box at 464,321 shows $8.00; the book&#39;s /events/3/totalWin is $0.80";
  const std::string lead = "<p class=\"lead\" id=\"first-failure\">" + shown +
                           " (and 1 more) <a href=\"#frame-004-event-3-winInfo.png\">see the frame</a></p>";
  const auto heading = page.find("</h2>\n");
  ASSERT_NE(heading, std::string::npos);
  EXPECT_EQ(page.substr(heading + 6, lead.size()), lead);
  EXPECT_THAT(page, HasSubstr("<figure id=\"frame-004-event-3-winInfo.png\">"));
  // Both failing checks, in the judgement's order, before the first passing one.
  const auto row = [&](const std::string& id) {
    return page.find("<tr class=\"check fail\" id=\"check-" + id + "\"><td>" + id);
  };
  ASSERT_NE(row("browser.events"), std::string::npos);
  EXPECT_LT(row("browser.events"), row("visual.amounts"));
  EXPECT_LT(row("visual.amounts"), page.find("<tr class=\"check pass\">"));
  EXPECT_THAT(renderIndex(summarize({o}, 1000)), HasSubstr("<td class=\"why\">" + shown + "</td>"));

  // Its frame not kept, the sentence still leads, linking to its check.
  files.frames.clear();
  EXPECT_THAT(renderOrderPage(o, files),
              HasSubstr("is $0.80 (and 1 more) <a href=\"#check-visual.amounts\">see the check</a></p>"));
  // A page that judged no amount wrong has no lead.
  EXPECT_THAT(renderOrderPage(outcome("pass", kPassed), mixedFiles().at("pass")), Not(HasSubstr("class=\"lead\"")));
}

}  // namespace
