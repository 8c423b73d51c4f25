// Texts from a hostile game, its work order and its page, with markup and
// quotes, in every place the report and junit.xml show them: they show as
// text, never as markup, and never leave an attribute.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/report/index_page.hpp"
#include "lumivane/report/junit_report.hpp"
#include "lumivane/report/order_page.hpp"
#include "lumivane/report/summary.hpp"
#include "support/own_script.hpp"

namespace {

using namespace lumivane::report;
using ::testing::HasSubstr;
using ::testing::Not;

// Each would end an attribute or open an element if it were not escaped.
constexpr const char* kGame = "g\"><script>alert('game')</script>";
constexpr const char* kType = "reveal\" onload=\"x<b>";
constexpr const char* kUrl = "http://127.0.0.1:4/a?\"><img src=x onerror=alert(1)>";
constexpr const char* kMessage = "{\\\"kind\\\":\\\"'><iframe src=javascript:alert(2)>\\\"}";

// `text` as the inside of a JSON string (it has no backslashes or controls).
std::string quoted(std::string text) {
  for (std::size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 2)) text.insert(at, "\\");
  return text;
}

std::string hostileTrace() {
  return std::string(R"({"trace":1,"phases":[{"name":"navigated","atMs":1}],"failures":[],)") +
         R"("requests":[{"atMs":2,"by":"origin","url":")" + quoted(kUrl) +
         R"(","method":"GET","decision":"served","reason":"served","status":200,"bytes":1}],)" +
         R"("messages":[{"atMs":3,"text":")" + kMessage + R"(","verdict":"accepted","problem":""}],)" +
         R"("comparisons":[{"atMs":4,"index":1,"type":"reveal\" onload=\"x<b>","match":false,"path":"/a",)" +
         R"("saved":1,"presented":2}],"notes":[],)" +
         R"("frames":[{"name":"f.png","kind":"event","index":1,"type":"reveal\" onload=\"x<b>","atMs":5}]})";
}

Summary hostileBatch() {
  OrderOutcome o;
  o.name = "order\"<x>";
  o.work = std::string("orders/") + kGame + ".json";
  o.verdict = kFailed;
  o.exit = kExitFailed;
  o.failing = {"browser.events", "visual.baseline"};
  o.differences = {{"browser.events", std::string("event 1 (") + kType + "): presented differs at /a: saved 1"},
                   {"visual.baseline", std::string("no approved baseline for game ") + kGame}};
  o.causes = {std::string("the page opened a dialog (alert: ") + kMessage + ")"};
  o.conditions = kUrl;
  return summarize({o}, 1000);
}

TEST(HostileTexts, ShowAsTextInTheReportPages) {
  const Summary batch = hostileBatch();
  OrderFiles files{hostileTrace(),
                   R"({"checks":[{"id":"browser.events","status":"fail","detail":"d"}]})",
                   R"({"errors":["<b>bold</b> \"q\""],"warnings":[]})",
                   "screenshot.png",
                   {FilmFrame{"f.png", "frames/f.png"}}};
  // What the page's layout showed in an amount's box, outlined on its frame.
  files.frames[0].amounts.push_back(
      {.pointer = kType, .frameWidth = 10, .frameHeight = 10, .shown = kGame, .outcome = "matched"});
  const std::string index = renderIndex(batch);
  const std::string html = reporttest::withoutOwnScript(index + renderOrderPage(batch.orders[0], files));
  for (const char* raw : {"<script", "<img src=x", "<iframe", "<b>", "<x>", "onload=\"x"}) {
    EXPECT_THAT(html, Not(HasSubstr(raw))) << raw;
  }
  EXPECT_THAT(html, HasSubstr("g&quot;&gt;&lt;script&gt;alert(&#39;game&#39;)&lt;/script&gt;"));
  EXPECT_THAT(html, HasSubstr("event 1 (reveal&quot; onload=&quot;x&lt;b&gt;)"));
  EXPECT_THAT(html,
              HasSubstr("<td class=\"url\">http://127.0.0.1:4/a?&quot;&gt;&lt;img src=x onerror=alert(1)&gt;</td>"));
  EXPECT_THAT(html, HasSubstr("&#39;&gt;&lt;iframe src=javascript:alert(2)&gt;"));
  EXPECT_THAT(
      html,
      HasSubstr("<figcaption>event 1 \u00b7 reveal&quot; onload=&quot;x&lt;b&gt; \u00b7 wall 5.0 ms</figcaption>"));
  EXPECT_THAT(index, HasSubstr("id=\"order-order&quot;&lt;x&gt;\""));
  // The name stays one path segment of the link, neither a query nor a fragment.
  EXPECT_THAT(index, HasSubstr("href=\"orders/order%22%3Cx%3E/index.html\""));
  EXPECT_THAT(html, HasSubstr("src=\"frames/f.png\""));
  EXPECT_THAT(
      html,
      HasSubstr("title=\"reveal&quot; onload=&quot;x&lt;b&gt;: book none \u00b7 screen g&quot;&gt;&lt;script&gt;"));
}

TEST(HostileTexts, ShowAsTextInJUnit) {
  const std::string xml = junitXML(hostileBatch());
  for (const char* raw : {"<script", "<img src=x", "<iframe", "<b>", "<x>", "onload=\"x"}) {
    EXPECT_THAT(xml, Not(HasSubstr(raw))) << raw;
  }
  EXPECT_THAT(xml, HasSubstr("name=\"order&quot;&lt;x&gt;\""));
  EXPECT_THAT(xml, HasSubstr("file=\"orders/g&quot;&gt;&lt;script&gt;alert(&#39;game&#39;)&lt;/script&gt;.json\""));
  EXPECT_THAT(xml, HasSubstr("no approved baseline for game g&quot;&gt;&lt;script&gt;"));
  EXPECT_THAT(xml, HasSubstr("value=\"http://127.0.0.1:4/a?&quot;&gt;&lt;img src=x onerror=alert(1)&gt;\""));
}

}  // namespace
