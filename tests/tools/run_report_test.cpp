// The batch runner's pure parts: splitting a batch into shards, naming the
// order folders, the summary's counts and exit status, what differs under
// each failing check, and the JUnit and HTML forms of a report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

#include "check_differences.hpp"
#include "default_jobs.hpp"
#include "index_page.hpp"
#include "junit_report.hpp"
#include "markup.hpp"
#include "order_names.hpp"
#include "shard.hpp"
#include "summary.hpp"
#include "tool_fixture.hpp"

namespace {

using namespace lumivane::runcmd;
using ::testing::HasSubstr;
using ::testing::Not;

// Tests the functions that turn a batch's outcomes into a report, calling them in process on
// made-up data. Order paths become folder names, outcomes are counted into a Summary, and that
// Summary is written as JSON, JUnit XML and an HTML page. Two fixtures tie the tests together:
// mixedBatch gives the JUnit and page tests the same four orders, and kTrace feeds both the page's
// timeline and the comparison of what differs under a failing check. Texts in them carry markup on
// purpose, so the writers' escaping is tested along with their layout. Shard splitting and the
// choice of job count are checked here too, on generated order names.
std::vector<std::string> numbered(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("o" + std::to_string(i));
  return out;
}

// Counts matches that do not overlap, as the search resumes after the whole needle: "aa" occurs
// twice in "aaaa". The needle must not be empty, because the search would then stay at one
// position for good.
std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

TEST(Shard, ParsesIndexFromZeroAndRefusesTheRest) {
  struct Case {
    std::string text;
    bool ok;
    std::size_t index, count;
  };
  // Near misses matter most here: a sign, a leading space, a trailing letter or a second slash
  // each make the whole text invalid, so no number is read from just the front of it.
  const Case cases[] = {
      {"0/1", true, 0, 1},   {"0/3", true, 0, 3},   {"2/3", true, 2, 3},    {"3/3", false, 0, 0}, {"1/0", false, 0, 0},
      {"0/0", false, 0, 0},  {"-1/3", false, 0, 0}, {"1", false, 0, 0},     {"/3", false, 0, 0},  {"1/", false, 0, 0},
      {"1/3x", false, 0, 0}, {" 1/3", false, 0, 0}, {"1/3/5", false, 0, 0},
  };
  for (const auto& c : cases) {
    auto s = parseShard(c.text);
    // Asserted first, because the branches below read either the error or the value, and which one
    // exists depends on this.
    ASSERT_EQ(s.has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_THAT(s.error().text(), HasSubstr(c.text)) << "the refusal names the value";
      continue;
    }
    EXPECT_EQ(s->index, c.index) << c.text;
    EXPECT_EQ(s->count, c.count) << c.text;
  }
}

TEST(Shard, ShardsTogetherTakeEveryOrderOnceInOrder) {
  for (std::size_t orders : {0u, 1u, 2u, 5u, 7u, 12u}) {
    for (std::size_t n : {1u, 2u, 3u, 5u, 8u}) {
      const auto all = numbered(orders);
      std::vector<std::string> seen;
      // With n above the number of orders, the later shards start past the end and must add
      // nothing.
      for (std::size_t i = 0; i < n; ++i) {
        const auto part = shardOrders(all, Shard{i, n});
        // Each shard keeps the batch's order and takes every n-th from i.
        for (std::size_t k = 0; k < part.size(); ++k) EXPECT_EQ(part[k], all[i + k * n]);
        seen.insert(seen.end(), part.begin(), part.end());
      }
      std::sort(seen.begin(), seen.end());
      auto expected = all;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(seen, expected) << orders << " orders in " << n << " shards: a gap or an overlap";
    }
  }
  // The two edges of the index.
  EXPECT_EQ(shardOrders(numbered(5), Shard{0, 2}), (std::vector<std::string>{"o0", "o2", "o4"}));
  EXPECT_EQ(shardOrders(numbered(5), Shard{1, 2}), (std::vector<std::string>{"o1", "o3"}));
  EXPECT_TRUE(shardOrders(numbered(2), Shard{2, 3}).empty());
}

TEST(DefaultJobs, AHalfMoreThanTheUsableCoresFromAffinityAndQuota) {
  struct Case {
    std::string cpuMax;
    std::size_t affinity;
    std::size_t cores, jobs;
  };
  // Either limit can be the lower one. A quota of 200000 per 100000 on 8 cores leaves 2, while
  // 800000 per 100000 on 2 cores would allow 8 but still leaves 2; both give 3 jobs. One core
  // gives 1 job, as 1.5 rounds down.
  const Case cases[] = {
      {"max 100000", 2, 2, 3},      {"", 1, 1, 1},
      {"max 100000", 4, 4, 6},      {"200000 100000", 8, 2, 3},
      {"150000 100000", 8, 2, 3},   {"50000 100000", 4, 1, 1},
      {"800000 100000", 2, 2, 3},   {"100000 0", 2, 2, 3},
      {"x 100000", 2, 2, 3},        {"100000", 2, 2, 3},
      {"max 100000", 200, 200, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cpuMax + " on " + std::to_string(c.affinity));
    const JobsChoice choice = jobsForCores(c.affinity, quotaCores(c.cpuMax));
    EXPECT_EQ(choice.cores, c.cores);
    EXPECT_EQ(choice.jobs, c.jobs);
    // The reason given to the user must name the same core count, with the singular for one.
    EXPECT_THAT(choice.why, HasSubstr(std::to_string(c.cores) + (c.cores == 1 ? " core usable" : " cores usable")));
  }
  // This process's own choice is one of them.
  const JobsChoice here = defaultJobs();
  // The machine's core count is unknown here, so only the lower bound can be checked.
  EXPECT_GE(here.jobs, 1u);
  EXPECT_THAT(here.why, HasSubstr("CPU affinity"));
}

TEST(OrderNames, SafeUniqueFolderNames) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> names;
  };
  // Stems are used while they are unique; colliding ones take as many parent folders as needed, so
  // a/desktop and b/desktop become a-desktop and b-desktop. One lower-case .json is removed, and
  // unusual characters become underscores byte by byte, which is why a two-byte letter gives two.
  // Cleaning can make names collide again, as with o_r, and those are numbered from 2. A path that
  // leaves no usable name becomes order.
  const Case cases[] = {
      // Where stems collide, the nearest folders that tell the orders apart.
      {{"desktop/work.json", "phone/work.json"}, {"desktop", "phone"}},
      {{"a/pass.json", "b/pass.json", "pass.json"}, {"a", "b", "pass"}},
      {{"x/work.json", "work-2.json", "y/work.json"}, {"x", "work-2", "y"}},
      {{"a/desktop/work.json", "b/desktop/work.json", "phone/work.json"}, {"a-desktop", "b-desktop", "phone"}},
      {{"./desktop/work.json", "../phone/work.json", "c/../desktop/x.json"}, {"desktop", "phone", "x"}},
      // Names still taken, by the same file twice or another order's stem, are numbered.
      {{"same/work.json", "same/work.json"}, {"same", "same-2"}},
      {{"desktop.json", "desktop/work.json", "phone/work.json"}, {"desktop", "desktop-2", "phone"}},
      {{"o r/work.json", "o?r/work.json"}, {"o_r", "o_r-2"}},
      {{"dir/odd name?.json", "\xC3\xBCn\xC3\xAF.json"}, {"odd_name_", "__n__"}},
      {{"plain", "trailing/", "..json", ".json", "/"}, {"plain", "trailing", "order", ".json", "order-2"}},
      {{"a.JSON", "b.json.json"}, {"a.JSON", "b.json"}},
  };
  for (const auto& c : cases) EXPECT_EQ(orderNames(c.paths), c.names);
}

TEST(Markup, EscapesMarkupAndKeepsTextValid) {
  struct Case {
    std::string in, out;
  };
  // Tab, newline and carriage return pass through, but other control characters become U+FFFD,
  // since XML 1.0 does not allow them even as references. The explicit length 9 keeps the text
  // from ending at its NUL, and the expected literal is split because the b of bell would be read
  // as another hex digit. A broken UTF-8 sequence is replaced as well.
  const Case cases[] = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
      {"tab\tline\nend\r", "tab\tline\nend\r"},
      {std::string("nul\0bell\x07", 9),
       "nul\xEF\xBF\xBD"
       "bell\xEF\xBF\xBD"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"cut \xC3", "cut \xEF\xBF\xBD"},
      {"\xFF<", "\xEF\xBF\xBD&lt;"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeMarkup(c.in), c.out) << c.in;
}

// Builds an outcome whose exit status follows from its verdict, so the two cannot disagree in a
// test. The path is made from o.name, as the parameter has been moved from by then. Error, causes
// and differences stay empty for the caller to fill.
OrderOutcome outcome(std::string name, std::string verdict) {
  OrderOutcome o;
  o.name = std::move(name);
  o.work = "orders/" + o.name + ".json";
  o.verdict = std::move(verdict);
  o.exit = exitOfVerdict(o.verdict);
  o.wallMs = 4200;
  return o;
}

TEST(Summary, CountsAndTheWorstExitStatus) {
  struct Case {
    std::vector<std::string> verdicts;
    std::int64_t exit;
  };
  // The worst status wins wherever it stands in the batch: an error or a refusal gives 2, a failed
  // order 1, and an empty batch 0.
  const Case cases[] = {
      {{}, 0},
      {{"passed", "passed"}, 0},
      {{"passed", "failed"}, 1},
      {{"failed", "error", "passed"}, 2},
      {{"refused", "failed"}, 2},
  };
  for (const auto& c : cases) {
    std::vector<OrderOutcome> orders;
    // The size is read before the new outcome is added, so the names run o0, o1 and so on.
    for (const auto& v : c.verdicts) orders.push_back(outcome("o" + std::to_string(orders.size()), v));
    const Summary s = summarize(orders, 1000);
    EXPECT_EQ(s.exit, c.exit);
    // The four counts must add up to the batch: an order counted twice or under no verdict breaks
    // the sum.
    EXPECT_EQ(s.passed + s.failed + s.errors + s.refused, static_cast<std::int64_t>(c.verdicts.size()));
    // What is written reads back the same.
    auto back = readSummary(summaryJSON(s));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->exit, s.exit);
    ASSERT_EQ(back->orders.size(), s.orders.size());
    for (std::size_t i = 0; i < s.orders.size(); ++i) EXPECT_EQ(back->orders[i].verdict, s.orders[i].verdict);
  }
}

// A batch with one order of each verdict, texts carrying markup.
Summary mixedBatch() {
  // The name itself holds angle brackets, so it tests escaping wherever a report prints or links
  // an order. Its two failing checks have one difference each.
  auto failed = outcome("wrong<event>", kFailed);
  failed.failing = {"browser.events", "browser.errors"};
  failed.differences = {{"browser.events",
                         "event 1 (reveal): presented differs at /fixtureChanged: saved nothing, "
                         "presented true"},
                        {"browser.errors", "problem: console: <b>boom</b> & more"}};
  failed.causes = {"the page opened a dialog (alert: <hi>) in phase \"adapter ready\""};
  // The one order with measured conditions, the starved flag and two causes; the causes are in the
  // order they happened, which the reports must keep.
  auto error = outcome("short", kError);
  error.error = "browser observation could not complete: context deadline exceeded (in phase \"final phase\")";
  error.conditions = "2.0 frames/s, browser CPU 15.0 s, load 17.50 -> 21.25";
  error.starved = true;
  error.causes = {
      "the game adapter never became ready (last phase reached: \"navigated\"); the run budget of 1000 ms ended",
      "the final phase (viewport probe and screenshot) ran out of its 5000 ms: context deadline exceeded"};
  auto refused = outcome("broken", kRefused);
  refused.error = "work order refused: browser QA: invalid or changed evidence";
  // Tests refer to these by position, with the failed order at 1 and the error at 2, so a new
  // order belongs at the end.
  return summarize({outcome("pass", kPassed), failed, error, refused}, 9000);
}

TEST(JUnit, OneCasePerOrderAFailurePerCheckAndErrorsForTheRest) {
  const std::string xml = junitXML(mixedBatch());
  // The suite's attributes count orders: one failed, and two that ended in an error or a refusal.
  EXPECT_THAT(xml, HasSubstr("<testsuite name=\"lumivane-run\" tests=\"4\" failures=\"1\" errors=\"2\""));
  EXPECT_EQ(count(xml, "<testcase "), 4u);
  // Elements are counted per failing check, so the single failed order gives two of them.
  EXPECT_EQ(count(xml, "<failure "), 2u);
  EXPECT_EQ(count(xml, "<error "), 2u);
  EXPECT_THAT(xml, HasSubstr("name=\"wrong&lt;event&gt;\""));
  // The message, shown on one line by CI systems, carries what ended the run, then the first difference.
  EXPECT_THAT(xml, HasSubstr("<failure message=\"the page opened a dialog (alert: &lt;hi&gt;) in phase "
                             "&quot;adapter ready&quot;; browser.events: event 1 (reveal): presented differs at "
                             "/fixtureChanged"));
  EXPECT_THAT(xml, HasSubstr("type=\"browser.events\">why the run ended: the page opened a dialog (alert: &lt;hi&gt;) "
                             "in phase &quot;adapter ready&quot;\nevent 1 (reveal): presented differs at "
                             "/fixtureChanged: saved nothing, presented true\n</failure>"));
  // The second failure's text, with its bold tag and ampersand escaped.
  EXPECT_THAT(xml, HasSubstr("problem: console: &lt;b&gt;boom&lt;/b&gt; &amp; more"));
  EXPECT_THAT(xml, HasSubstr("<error message=\"the game adapter never became ready (last phase reached: "
                             "&quot;navigated&quot;); the run budget of 1000 ms ended; browser observation"));
  EXPECT_THAT(xml, HasSubstr("type=\"error\">why the run ended: the game adapter never became ready (last phase "
                             "reached: &quot;navigated&quot;); the run budget of 1000 ms ended\nwhy the run ended: the "
                             "final phase (viewport probe and screenshot) ran out of its 5000 ms: context deadline "
                             "exceeded\nbrowser observation could not complete: context deadline exceeded (in phase "
                             "&quot;final phase&quot;)</error>"));
  EXPECT_THAT(xml, HasSubstr("type=\"refused\""));
  // The console message holds a bold tag; finding it raw anywhere would mean that one place
  // skipped escaping.
  EXPECT_THAT(xml, Not(HasSubstr("<b>")));
  EXPECT_THAT(xml, HasSubstr("<properties><property name=\"conditions\" value=\"2.0 frames/s, browser CPU 15.0 s, "
                             "load 17.50 -&gt; 21.25\"/><property name=\"starved\" value=\"true\"/></properties>"));
  EXPECT_EQ(count(xml, "<properties>"), 1u) << "only the order whose trace measured them";
  // summary.json keeps the causes, in order.
  auto back = readSummary(summaryJSON(mixedBatch()));
  ASSERT_TRUE(back.has_value());
  // The fixture is built afresh on each call with fixed values, so a second call can serve as the
  // expected side.
  EXPECT_EQ(back->orders[2].causes, mixedBatch().orders[2].causes);
  EXPECT_TRUE(back->orders[2].starved);
  EXPECT_FALSE(back->orders[1].starved);
}

// A trace in the run trace's format with one mismatch and texts from a
// hostile page.
const char* kTrace =
    R"({"trace":1,"phases":[{"name":"origin ready","atMs":-12.3},{"name":"browser spawned","atMs":0},)"
    R"({"name":"navigated","atMs":210.5},{"name":"adapter ready","atMs":400}],"failures":[],)"
    R"("requests":[{"atMs":100,"by":"origin","url":"http://127.0.0.1:4/index.html?<x>","method":"GET",)"
    R"("decision":"served","reason":"served","status":200,"bytes":1234},{"atMs":120,"by":"filter",)"
    R"("url":"http://evil.example/","method":"GET","decision":"refused","reason":"other origin","status":0,"bytes":0}],)"
    R"("messages":[{"atMs":300,"text":"{\"kind\":\"<img src=x onerror=alert(1)>\"}","verdict":"accepted","problem":""}],)"
    R"("comparisons":[{"atMs":500,"index":0,"type":"reveal","match":true,"path":"","saved":null,"presented":null},)"
    R"({"atMs":600,"index":1,"type":"reveal","match":false,"path":"/amount","saved":20,"presented":25}],)"
    R"("notes":[{"atMs":700,"kind":"console error","text":"</li><script>alert(2)</script>","url":"http://127.0.0.1:4/game.js","line":12}]})";

// Writes a verdict as JSON in which the listed checks fail and the others pass, and passed is true
// when the list is empty. The id browser.observation is skipped, which leaves twelve checks, the
// number the page test counts on.
std::string checksVerdict(const std::vector<std::string>& failing) {
  const char* ids[] = {"inputs.current",  "replay.selection",  "replay.structure",    "replay.book",
                       "replay.events",   "replay.payout",     "browser.observation", "browser.identity",
                       "browser.profile", "browser.completed", "browser.events",      "browser.payout",
                       "browser.errors"};
  std::string out = R"({"schema":1,"checks":[)";
  bool first = true;
  for (const char* id : ids) {
    if (std::string_view(id) == "browser.observation") continue;
    const bool fail = std::find(failing.begin(), failing.end(), id) != failing.end();
    // Starting from a std::string makes the pluses join text; two plain literals could not be
    // added.
    out += std::string(first ? "" : ",") + R"({"id":")" + id + R"(","status":")" + (fail ? "fail" : "pass") +
           R"(","detail":"d"})";
    first = false;
  }
  return out + "],\"passed\":" + (failing.empty() ? "true" : "false") + "}";
}

TEST(IndexPage, FailuresFirstEveryTextEscapedAndEachOrderComplete) {
  const Summary s = mixedBatch();
  std::map<std::string, OrderFiles> files;
  // Files are looked up by the order's raw name, not its escaped form. The refused order, broken,
  // gets no entry at all, so the page has to show it from its outcome alone.
  files["pass"] = {kTrace, checksVerdict({}), R"({"errors":[],"warnings":["w <1>"]})",
                   "data:image/png;base64,iVBORw0KGgo="};
  files["wrong<event>"] = {kTrace, checksVerdict({"browser.events", "browser.errors"}),
                           R"({"errors":["console: <b>boom</b>"],"warnings":[]})",
                           "orders/wrong<event>/screenshot.png"};
  // This order has a trace with two failures but no verdict, result or screenshot, so it adds a
  // timeline and no check rows.
  files["short"] = {R"({"trace":1,"phases":[],"failures":[{"phase":"navigated","budget":"run budget 1000 ms",)"
                    R"("error":"context deadline exceeded"},{"phase":"final phase","budget":"final phase 5000 ms",)"
                    R"("error":"context deadline exceeded"}],"requests":[],"messages":[],"comparisons":[],"notes":[]})",
                    "", "", ""};
  const std::string html = renderIndex(s, files);

  // Failures on top: error, refused, failed, then passed, in the overview and the sections.
  const auto at = [&](std::string_view id) { return html.find(std::string("id=\"order-") + std::string(id) + "\""); };
  // The ids hold the escaped name, so the failed order has to be searched for in that form.
  ASSERT_NE(at("short"), std::string::npos);
  EXPECT_LT(at("short"), at("broken"));
  EXPECT_LT(at("broken"), at("wrong&lt;event&gt;"));
  EXPECT_LT(at("wrong&lt;event&gt;"), at("pass"));
  // The space at the end of the needle means a further class must follow, and keeps longer class
  // names from matching.
  EXPECT_EQ(count(html, "<tr class=\"order-row "), 4u);
  EXPECT_EQ(count(html, "<section class=\"order "), 4u);

  // Nothing from the game or the order's name becomes markup.
  for (const char* raw : {"<script>", "<img src=x", "<b>", "<x>", "wrong<event>", "w <1>"}) {
    EXPECT_THAT(html, Not(HasSubstr(raw))) << raw;
  }
  // Raw, this console text would close its list item and start a script; it must appear, but as
  // plain text.
  EXPECT_THAT(html, HasSubstr("&lt;/li&gt;&lt;script&gt;alert(2)&lt;/script&gt;"));
  EXPECT_THAT(html, Not(HasSubstr("<script")));
  // No external assets: the only URLs are data: and the report's own relative ones.
  EXPECT_THAT(html, Not(HasSubstr("src=\"http")));
  EXPECT_THAT(html, Not(HasSubstr("<link")));

  // Twelve checks for each order with a verdict, what differs under the failing one.
  EXPECT_EQ(count(html, "<tr class=\"check "), 24u);
  // This text comes from the outcome's differences, while the timeline's mismatch at /amount below
  // comes from the trace, so the two paths differ on purpose.
  EXPECT_THAT(html, HasSubstr("<li>event 1 (reveal): presented differs at /fixtureChanged: saved nothing, presented "
                              "true</li>"));
  // The timeline marks the mismatch with its path and both values, and draws the failure.
  EXPECT_EQ(count(html, "<svg class=\"timeline\""), 3u);
  EXPECT_THAT(html, HasSubstr("event 1 (reveal): differs at /amount: saved 20, presented 25"));
  // Both failures of the short run stand in one text, joined in the order they happened.
  EXPECT_THAT(html, HasSubstr("failed in navigated (run budget 1000 ms): context deadline exceeded; then failed in "
                              "final phase (final phase 5000 ms): context deadline exceeded"));
  // The request table, the source of a console message, the screenshots.
  EXPECT_THAT(html, HasSubstr("<td>other origin</td>"));
  EXPECT_THAT(html, HasSubstr("(http://127.0.0.1:4/game.js:12)"));
  // An inline image keeps its data URL as given, while the relative path in the next check is
  // escaped because it holds the order's name.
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
  // Failing check rows exist for one order here, so comparing first positions shows that the cause
  // stands above the checks it explains.
  EXPECT_LT(html.find("<ol class=\"causes\"><li>the page opened a dialog"), html.find("<tr class=\"check fail\""));
}

TEST(CheckDifferences, NamesTheEventPathValuesProfileMembersAndProblems) {
  toolstest::Workspace ws;
  auto work = lumivane::workorder::buildWork(ws.request).value().work;
  lumivane::BrowserResult result;
  // The result starts as a copy of what was requested, so each change made below accounts for one
  // expected difference.
  result.profile = work.scenario.profile;
  result.profile.language = "de";
  result.events = *work.scenario.events;
  // Drops the last saved event, finalWin at index 2, as if the run had stopped before showing it.
  result.events.pop_back();
  result.displayedPayoutX100 = "25";
  result.errors = {"console: boom"};
  releaseqa::Report report;
  for (const char* id : {"browser.events", "browser.profile", "browser.payout", "browser.errors", "replay.book"}) {
    report.checks.push_back({id, "fail", "d"});
  }
  // A passing check must give no line; the exact list expected below would fail on an extra one.
  report.checks.push_back({"browser.completed", "pass", "d"});

  std::vector<std::string> lines;
  for (const auto& d : checkDifferences(work, result, report, kTrace)) lines.push_back(d.check + " | " + d.text);
  // The trace's comparison first, then the verifier's own account of the
  // events and of every other failing check.
  EXPECT_THAT(lines,
              ::testing::ElementsAre(
                  "browser.events | event 1 (reveal): presented differs at /amount: saved 20, presented 25",
                  "browser.events | event 2 (finalWin): saved, not presented",
                  ::testing::StartsWith("browser.events | saved event 2 (finalWin) in the book: {"),
                  "browser.profile | profile language: requested \"en\", observed \"de\"",
                  "browser.payout | displayed payout x100: saved \"150\", displayed \"25\"",
                  "browser.errors | problem: console: boom", ::testing::StartsWith("replay.book | book sha256")));

  // Without comparisons in the trace, the first differing event comes from the result.
  result.events = *work.scenario.events;
  // One event's digest is changed to another well-formed value of 64 hex digits, while the number
  // of events matches again. The difference must therefore be found inside event 1.
  result.events[1].sha256 = std::string(64, 'f');
  lines.clear();
  for (const auto& d : checkDifferences(work, result, report, "")) {
    // The report still holds the other failing checks from above, so their lines are left out
    // here.
    if (d.check == "browser.events") lines.push_back(d.text);
  }
  // Asserted before lines[0] is read, and it also shows that one changed event gives one line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("event 1 (reveal): presented differs at /sha256: saved \""));
  EXPECT_THAT(lines[0], HasSubstr("presented \"ffff"));

  // Once out of step every later comparison differs too: the first few are named, the rest counted.
  std::string trace = R"({"comparisons":[)";
  // Six mismatches present the values 2 to 7 against a saved 1. Three are spelled out and the
  // other three counted. The empty path means that the whole value differs, not a member of it.
  for (int i = 0; i < 6; ++i) {
    trace += std::string(i ? "," : "") +
             R"({"index":1,"type":"reveal","match":false,"path":"","saved":1,"presented":)" + std::to_string(i + 2) +
             "}";
  }
  trace += "]}";
  lines.clear();
  for (const auto& d : checkDifferences(work, result, report, trace)) {
    if (d.check == "browser.events") lines.push_back(d.text);
  }
  // The changed digest from the step above is still in the result, so its line follows the count.
  EXPECT_THAT(lines, ::testing::ElementsAre("event 1 (reveal): presented differs as a whole: saved 1, presented 2",
                                            "event 1 (reveal): presented differs as a whole: saved 1, presented 3",
                                            "event 1 (reveal): presented differs as a whole: saved 1, presented 4",
                                            "and 3 more comparisons that differ", HasSubstr("differs at /sha256")));
}

// A phone profile measured wider than requested: the report, which shows
// what differs under each failing check, names the likely cause beside it.
TEST(CheckDifferences, AWidenedPhoneViewportNamesItsLikelyCause) {
  toolstest::Workspace ws;
  // Set before buildWork, so the work order itself asks for the phone size.
  ws.request.scenario.profile.width = 390;
  ws.request.scenario.profile.height = 844;
  auto work = lumivane::workorder::buildWork(ws.request).value().work;
  lumivane::BrowserResult result;
  result.profile = work.scenario.profile;
  // Both sides grow by the same factor: 600 / 390 is about 1.54, and 844 times that is 1298.5,
  // here 1299. Language and the other profile members stay as requested and must not be listed.
  result.profile.width = 600;
  result.profile.height = 1299;
  result.events = *work.scenario.events;
  releaseqa::Report report;
  report.checks.push_back({"browser.profile", "fail", "d"});
  std::vector<std::string> lines;
  for (const auto& d : checkDifferences(work, result, report, "")) lines.push_back(d.check + " | " + d.text);
  // The measured values come first and the likely cause after them, under the same check; the
  // exact list allows no further line.
  EXPECT_THAT(lines,
              ::testing::ElementsAre("browser.profile | profile width: requested 390, observed 600",
                                     "browser.profile | profile height: requested 844, observed 1299",
                                     ::testing::StartsWith("browser.profile | likely cause: content wider "
                                                           "than the viewport widens a phone's layout viewport")));
}

}  // namespace
