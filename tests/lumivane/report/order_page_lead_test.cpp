// Every order page opens with the one fact a reviewer needs first, and the
// index's "Why" is that same fact; "Problems and notes" then says only what
// the checks and causes above it have not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/report/index_page.hpp"
#include "lumivane/report/order_page.hpp"
#include "report_cases.hpp"

namespace {

using namespace lumivane::report;
using namespace reportcases;
using ::testing::HasSubstr;
using ::testing::Not;

// The apostrophe here is raw, while the expected lead spells it as &#39;, so the case that uses
// this text as its cause also checks that a cause is escaped.
constexpr const char* kRefusedFile =
    "the front-end file game.js no longer matches the work order's manifest: its digest changed (the origin "
    "refused it, 409)";

// Each case gives one outcome its causes, error and differences, then renders both the order's
// page and a one-order index from it. The cases fix a precedence: a cause leads over the
// difference it brought about, a wrong amount over the event mismatch listed before it, and a
// differing frame over a profile difference listed before it.
TEST(OrderPage, OpensWithTheDecisiveFactOfEachKindOfFailure) {
  struct Case {
    std::string name;
    std::string verdict;
    std::vector<std::string> causes;
    std::string error;
    std::vector<Difference> differences;
    // Written as finished HTML, with the link to the check or frame where one is expected, because
    // the test compares it with the page character by character.
    std::string lead;  // the lead paragraph's content, "" for none
  };
  // These two are shared between cases. Where both appear, the profile difference comes first, so
  // the frame can lead only by precedence and not by its place in the list.
  const Difference profile{"browser.profile", "profile width: requested 390, observed 980"};
  const Difference frame{"visual.baseline", "003-final.png: 637 pixels differ within x 91, y 19, 340x34"};
  const Case cases[] = {
      {"a refused front-end file ended the run, before the checks it caused to fail",
       kFailed,
       {kRefusedFile},
       "",
       {{"browser.events", "event 0 (reveal): presented differs as a whole: saved {}, presented nothing"}},
       "the front-end file game.js no longer matches the work order&#39;s manifest: its digest changed (the "
       "origin refused it, 409)"},
      {"a refused order says why",
       kRefused,
       {},
       "work order refused: invalid <evidence>",
       {},
       "work order refused: invalid &lt;evidence&gt;"},
      {"a wrong amount, before the events it also moved",
       kFailed,
       {},
       "",
       {{"browser.events", "event 1 (winInfo): presented differs at /totalWin: saved 80, presented 800"},
        {"visual.amounts", "002-event-1-winInfo: the page declares 8,00; the book's /events/1/totalWin is 0,80"}},
       "002-event-1-winInfo: the page declares 8,00; the book&#39;s /events/1/totalWin is 0,80 "
       "<a href=\"#check-visual.amounts\">see the check</a>"},
      {"the first differing event with saved and presented, over a count and a later problem",
       kFailed,
       {},
       "",
       {{"browser.completed", "no accepted round end: 1 round start(s), 0 round end(s), a round still active"},
        {"browser.events", "2 of 3 saved events matched"},
        {"browser.events", "event 2 (finalWin): presented differs at /amount: saved 80, presented 800"},
        {"browser.errors", "problem: console: late"}},
       "event 2 (finalWin): presented differs at /amount: saved 80, presented 800 (and 1 more) "
       "<a href=\"#check-browser.events\">see the check</a>"},
      {"the console text that failed the run",
       kFailed,
       {},
       "",
       {profile, {"browser.errors", "problem: console: TypeError: reels is <undefined>"}},
       "problem: console: TypeError: reels is &lt;undefined&gt; <a href=\"#check-browser.errors\">see the check</a>"},
      {"the first differing frame, linked, over another check's difference",
       kFailed,
       {},
       "",
       {profile, frame},
       "003-final.png: 637 pixels differ within x 91, y 19, 340x34 <a href=\"#frame-003-final.png\">see the "
       "frame</a>"},
      {"else the first difference of any check",
       kFailed,
       {},
       "",
       {profile},
       "profile width: requested 390, observed 980 <a href=\"#check-browser.profile\">see the check</a>"},
      {"a passing order has none", kPassed, {}, "", {}, ""},
  };
  // The frame goes into the files of every case, marked as differing. The case with only a profile
  // difference therefore also shows that a differing frame does not take the lead unless a
  // difference speaks of it.
  FilmFrame differing{"003-final.png", "frames/003-final.png", "baseline-approved/003-final.png",
                      "baseline-diff/003-final.png"};
  differing.compared = "differs";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = outcome("lead", c.verdict);
    o.causes = c.causes;
    o.error = c.error;
    o.differences = c.differences;
    std::string checks;
    for (const auto& d : c.differences) {
      // Several differences may belong to one check, but the check must be listed once. In the
      // case with four differences, the second for browser.events is skipped here, leaving three
      // failing checks: browser.completed, browser.events and browser.errors.
      if (std::ranges::find(o.failing, d.check) != o.failing.end()) continue;
      o.failing.push_back(d.check);
      checks +=
          (checks.empty() ? "" : ",") + std::string(R"({"id":")") + d.check + R"(","status":"fail","detail":"d"})";
    }
    const OrderFiles files{
        kTrace, R"({"schema":1,"checks":[)" + checks + R"(],"passed":false})", "", "screenshot.png", {differing}};
    const std::string page = renderOrderPage(o, files);
    const std::string index = renderIndex(summarize({o}, 1000));
    // Without a fact to show, the page must leave out the paragraph altogether, while the index
    // keeps its cell, empty. The comparisons further down need a lead, so the case ends here.
    if (c.lead.empty()) {
      EXPECT_THAT(page, Not(HasSubstr("class=\"lead\"")));
      EXPECT_THAT(index, HasSubstr("<td class=\"why\"></td>"));
      continue;
    }
    // First under the heading, and said once.
    const auto heading = page.find("</h2>\n");
    // The test has to stop if the heading is not found: npos + 6 would wrap round to 5, and the
    // comparison would read from the start of the page.
    ASSERT_NE(heading, std::string::npos);
    const std::string lead = "<p class=\"lead\" id=\"first-failure\">" + c.lead + "</p>";
    // The searched heading end is six characters long, counting its newline, so the lead must
    // begin at heading + 6 with nothing in between.
    EXPECT_EQ(page.substr(heading + 6, lead.size()), lead);
    // Takes the bare fact out of the lead in two cuts: first the link, then the count of further
    // differences. "event 2 (finalWin): ... presented 800 (and 1 more)" with its link ends as
    // "event 2 (finalWin): ... presented 800". Where either is absent, find gives npos and substr
    // keeps the whole text.
    const std::string text = c.lead.substr(0, c.lead.find(" <a href"));
    const std::string fact = text.substr(0, text.find(" (and "));
    EXPECT_EQ(count(page, "<p class=\"error\">" + fact), 0u);
    // A fact taken from a difference still stands once as a list item. One taken from a cause or
    // an error must not come back as an item at all.
    EXPECT_EQ(count(page, "<li>" + fact + "</li>"), c.causes.empty() && c.error.empty() ? 1u : 0u);
    // The index shows the fact alone, with neither the count nor the link into the order's page.
    EXPECT_THAT(index, HasSubstr("<td class=\"why\">" + fact + "</td>"));
  }
}

// The same problem can arrive from the differences, the causes, the result's errors and warnings,
// and the trace's notes, each with its own prefix or length. The texts below overlap on purpose,
// so that each pairing has one expected survivor.
TEST(OrderPage, ProblemsAndNotesSayEachThingOnce) {
  auto o = outcome("noisy", kFailed);
  o.failing = {"browser.errors"};
  // The judgement cut the long message short; the check and the result still say one thing.
  o.differences = {{"browser.errors", "problem: console: boom " + std::string(40, 'x') + "..."},
                   {"browser.errors", "problem: browser run: the page crashed"}};
  o.causes = {"the page crashed", "the run budget of 1000 ms ended during adapter ready"};
  // The first error has 60 x's where the difference above has 40 and an ellipsis, so the two match
  // only up to the cut. The second repeats a difference and a cause, the third a note of the
  // trace, and the last stands nowhere else.
  const std::string result = R"({"errors":["console: boom )" + std::string(60, 'x') +
                             R"(","browser run: the page crashed","console: quiet","unhandled: left alone"],)"
                             R"("warnings":["slow <font>","not noted"]})";
  const std::string trace = R"({"trace":1,"phases":[],"requests":[],"messages":[],"comparisons":[],"notes":[)"
                            R"({"atMs":10,"kind":"console error","text":"boom )" +
                            std::string(60, 'x') +
                            R"(","url":"game.js","line":3},)"
                            R"({"atMs":20,"kind":"console error","text":"quiet","url":"game.js","line":9},)"
                            R"({"atMs":30,"kind":"console warning","text":"slow <font>","url":"game.js","line":4}]})";
  const OrderFiles files{trace, checksVerdict({"browser.errors"}), result, ""};
  const std::string page = renderOrderPage(o, files);
  // The search starts at this heading because the parts above it may rightly hold the same texts.
  const auto at = page.find("<h3>Problems and notes");
  ASSERT_NE(at, std::string::npos);
  const std::string problems = page.substr(at);
  // Said under the check: neither the result's copy nor the trace's note.
  EXPECT_THAT(problems, Not(HasSubstr("boom")));
  // The cause says this without the "browser run: " that the result puts before it; the prefix
  // must not make it a new problem.
  EXPECT_THAT(problems, Not(HasSubstr("the page crashed")));
  // Not said above: once, as the note that says when and where.
  EXPECT_EQ(count(problems, "quiet"), 1u);
  // The result has this as "console: quiet" and the trace as a note with a file and line. The note
  // is kept because it tells more.
  EXPECT_THAT(problems, HasSubstr("console error: quiet <span class=\"muted\">(game.js:9)</span>"));
  EXPECT_EQ(count(problems, "slow &lt;font&gt;"), 1u);
  // No note matches these last two, so they are shown from the result itself, the warning with a
  // prefix that sets it apart from the errors.
  EXPECT_THAT(problems, HasSubstr("<li class=\"problem\">unhandled: left alone</li>"));
  EXPECT_THAT(problems, HasSubstr("<li class=\"warning\">warning: not noted</li>"));

  // Everything already said above leaves the list saying so.
  const OrderFiles said{R"({"trace":1,"notes":[]})", checksVerdict({"browser.errors"}),
                        R"({"errors":["browser run: the page crashed"]})", ""};
  // The outcome is unchanged and its causes already hold the result's only error. With no notes in
  // the trace, nothing is left to list, and the section must say so instead of standing empty.
  EXPECT_THAT(renderOrderPage(o, said), HasSubstr("None beyond what the checks above say."));
}

}  // namespace
