// What the explanations say for each kind of disagreement between a work
// order and a result, and how the table prints them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "evidence_fixture.hpp"
#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/verdict/explain.hpp"
#include "lumivane/verdict/order_verdict.hpp"
#include "lumivane/verdict/report_print.hpp"
#include "releaseqa/artifact_json.hpp"
#include "support/round_fixture.hpp"

namespace {

using lumivane::verdict::CheckExplanation;
using verdicttest::Evidence;

// Judges the evidence and then explains it with the report from that same pair, since the
// explanations are built from all three together. The .value() holds for every case below because
// a disagreement comes back as a failed check inside the report and not as an error, even when the
// book is not JSON.
std::vector<CheckExplanation> explained(const Evidence& e) {
  auto report = lumivane::verdict::verifyEvidence(e.work, e.result).value();
  return lumivane::verdict::explain(e.work, e.result, report);
}

// Adds quotes without escaping anything, which is enough for the hex digests it is used on; text
// holding a quote or a backslash would not come out as JSON.
std::string q(const std::string& s) { return "\"" + s + "\""; }

// Each case starts from evidence that agrees, makes one change and compares the sentences of a
// single check. Other checks may fail from the same change and are not looked at: the unfinished
// round also drops an event, yet just browser.completed is compared.
TEST(Explain, EachFailingCheckSaysWhatDiffers) {
  struct Case {
    const char* name;
    std::function<void(Evidence&)> change;
    const char* check;
    // Exactly the sentences under that check, given the evidence.
    std::function<std::vector<std::string>(const Evidence&)> differences;
  };
  const std::vector<Case> cases = {
      {"game stopped at a mismatching event",
       [](Evidence& e) {
         // Three events are saved, with indexes 0 to 2. Keeping one makes event 1 the first that
         // is missing and leaves one more behind it, hence "and the 1 after it".
         e.result.events.resize(1);
         // Just the first of these is about events, so the expected sentences carry it as a
         // problem and leave the console line out.
         e.result.errors = {"started event differs from saved replay", "console: unrelated"};
       },
       "browser.events",
       [](const Evidence&) {
         return std::vector<std::string>{
             "event 1 (reveal) and the 1 after it: saved, not presented",
             R"(saved event 1 (reveal) in the book: {"board":[1,3],"index":1,"note":"step 1","type":"reveal"})",
             "problem: started event differs from saved replay"};
       }},
      {"last event missing", [](Evidence& e) { e.result.events.pop_back(); }, "browser.events",
       [](const Evidence&) {
         // With a single event missing the sentence has no "after it" part, and with no recorded
         // errors there is no problem line either.
         return std::vector<std::string>{
             "event 2 (finalWin): saved, not presented",
             R"(saved event 2 (finalWin) in the book: {"amount":150,"index":2,"type":"finalWin"})"};
       }},
      {"event with another digest", [](Evidence& e) { e.result.events[1].sha256 = std::string(64, 'a'); },
       "browser.events",
       [](const Evidence& e) {
         // Index and type still agree, so the difference is pinned to /sha256 alone. The saved
         // digest depends on the fixture's book and is therefore read from the work order instead
         // of being written out here.
         return std::vector<std::string>{"event 1 (reveal): presented differs at /sha256: saved " +
                                         q((*e.work.scenario.events)[1].sha256) + ", presented " +
                                         q(std::string(64, 'a'))};
       }},
      {"one event more than saved",
       [](Evidence& e) {
         // Index 3 is one past the last saved event. The book has nothing at that place, so no
         // line quoting it is expected.
         e.result.events.push_back({3, "bonus", std::string(64, 'a')});
       },
       "browser.events",
       [](const Evidence&) { return std::vector<std::string>{"event 3 (bonus): presented, not saved"}; }},
      {"language the game reported", [](Evidence& e) { e.result.profile.language = "de"; }, "browser.profile",
       [](const Evidence&) { return std::vector<std::string>{R"(profile language: requested "en", observed "de")"}; }},
      {"viewport and controls",
       [](Evidence& e) {
         // Narrower than the requested 1280, so the sentence about a likely cause must not appear,
         // unlike in the next case.
         e.result.profile.width = 800;
         e.result.profile.actions = std::vector<std::string>{};
         // A control's own outcome adds a third sentence after the two profile differences, made
         // of its name, its status and its message.
         e.result.actions = {{"spin", "unsupported", "Game adapter does not offer this control."}};
       },
       "browser.profile",
       [](const Evidence&) {
         return std::vector<std::string>{"profile width: requested 1280, observed 800",
                                         R"(profile actions: requested ["spin"], observed [])",
                                         R"(control "spin": unsupported: Game adapter does not offer this control.)"};
       }},
      // Content wider than a phone's viewport widens its layout viewport:
      // the sentence names that cause whenever the page measured wider.
      {"viewport wider and taller than requested",
       [](Evidence& e) {
         e.result.profile.width = 1970;
         e.result.profile.height = 1108;
       },
       "browser.profile",
       [](const Evidence&) {
         return std::vector<std::string>{
             "profile width: requested 1280, observed 1970", "profile height: requested 720, observed 1108",
             "likely cause: content wider than the viewport widens a phone's layout viewport (a canvas sized from "
             "innerWidth or a fixed width, then innerWidth read again); size the canvas from the profile's width and "
             "height, or from visualViewport, and keep every element within the viewport (docs/adapter.md, "
             "\"Traps\")"};
       }},
      // A taller page alone is not that trap: a wider layout viewport is.
      {"viewport taller only", [](Evidence& e) { e.result.profile.height = 900; }, "browser.profile",
       [](const Evidence&) { return std::vector<std::string>{"profile height: requested 720, observed 900"}; }},
      {"round not finished",
       [](Evidence& e) {
         // The flag and the lifecycle are changed together: {1, 0, true} is what the first
         // expected sentence spells out as one start, no end and a round still active.
         e.result.completed = false;
         e.result.lifecycle = {1, 0, true};
         // Dropping the last of three events is what gives "2 of 3 saved events matched".
         e.result.events.pop_back();
         e.result.errors = {"round ended before all event handlers completed"};
       },
       "browser.completed",
       [](const Evidence&) {
         return std::vector<std::string>{
             "no accepted round end: 1 round start(s), 0 round end(s), a round still active",
             "2 of 3 saved events matched", "problem: round ended before all event handlers completed"};
       }},
      {"displayed payout", [](Evidence& e) { e.result.displayedPayoutX100 = "0"; }, "browser.payout",
       [](const Evidence&) {
         return std::vector<std::string>{R"(displayed payout x100: saved "150", displayed "0")"};
       }},
      {"every problem recorded, escaped as JSON text",
       [](Evidence& e) {
         e.result.errors = {"console: boom", "exception: <b>"};
       },
       "browser.errors",
       [](const Evidence&) {
         return std::vector<std::string>{"problem: console: boom", "problem: exception: <b>"};
       }},
      {"many problems are cut to the first ones",
       [](Evidence& e) {
         // Eleven errors against a limit of eight printed lines: numbers 0 to 7 are listed, and
         // the last line counts the other 11 - 8 = 3.
         for (int i = 0; i < 11; ++i) e.result.errors.push_back("console: " + std::to_string(i));
       },
       "browser.errors",
       [](const Evidence&) {
         std::vector<std::string> lines;
         for (int i = 0; i < 8; ++i) lines.push_back("problem: console: " + std::to_string(i));
         lines.push_back("... and 3 more");
         return lines;
       }},
      {"book bytes respaced", [](Evidence& e) { e.work.book.bytes.insert(1, " "); }, "replay.book",
       [](const Evidence& e) {
         // A space after the first character leaves the JSON's meaning alone but changes its
         // bytes, so the digest no longer fits the one in the scenario. The second digest is taken
         // from the bytes after the change.
         return std::vector<std::string>{"book sha256: the scenario commits to " + e.work.scenario.bookSha256 +
                                         ", the book's bytes hash to " + releaseqa::digest(e.work.book.bytes)};
       }},
      {"book of another round", [](Evidence& e) { e.work.book.bytes = roundfixture::bookText(4, 18, 250); },
       "replay.events",
       [](const Evidence&) {
         // This book parses, so the failure comes later than in the next case, when its identity
         // and payout are held against the scenario; that is why it lands on replay.events and not
         // on replay.structure.
         return std::vector<std::string>{
             "the book does not yield the scenario: invalid release QA artifact: book identity or payout metadata "
             "differs"};
       }},
      {"book that does not read", [](Evidence& e) { e.work.book.bytes = "not a book"; }, "replay.structure",
       [](const Evidence&) {
         return std::vector<std::string>{
             "the book does not yield the scenario: invalid release QA artifact: malformed JSON"};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that no change leaks into the next one.
    Evidence e;
    c.change(e);
    const auto explanations = explained(e);
    // Explanations cover passing checks too, and their number stays the same whatever fails, even
    // with an unreadable book. A check added to the verifier or taken out of it means changing
    // this count.
    ASSERT_EQ(explanations.size(), 12u);
    bool found = false;
    for (const auto& x : explanations) {
      if (x.id != c.check) continue;
      found = true;
      EXPECT_FALSE(x.ok);
      // The expected sentences are made from the evidence after its change, and the whole list is
      // compared, so order and count matter as well as wording.
      EXPECT_EQ(x.differences, c.differences(e));
    }
    // Without this, a misspelt check id in a case would match nothing and the case would pass
    // without comparing a sentence.
    EXPECT_TRUE(found);
  }
}

// One wrong language must fail browser.profile and leave every other check passing with an empty
// list, while the fixed detail is there in both outcomes.
TEST(Explain, PassingChecksCarryNoDifferences) {
  Evidence e;
  e.result.profile.language = "de";
  for (const auto& x : explained(e)) {
    EXPECT_EQ(x.ok, x.id != "browser.profile") << x.id;
    if (x.ok) {
      EXPECT_TRUE(x.differences.empty()) << x.id;
    }
    EXPECT_FALSE(x.detail.empty()) << x.id;
  }
}

TEST(Explain, TablePrintsTheDifferencesUnderTheirCheck) {
  Evidence e;
  e.result.profile.language = "de";
  e.result.errors = {"console: boom"};
  auto report = lumivane::verdict::verifyEvidence(e.work, e.result).value();
  const std::string text = lumivane::verdict::reportText(report, lumivane::verdict::explain(e.work, e.result, report));
  // Differences line up under the detail column: the check's id is padded to 19 characters and the
  // status to 8, 27 together.
  const std::string indent(27, ' ');
  // The searched text starts at the check's own row and runs on into the next one, which proves
  // that the difference stands between the two and that nothing else does.
  EXPECT_NE(
      text.find("\nbrowser.profile    fail    Recorded device profile and actions match the requested run.\n" + indent +
                "- profile language: requested \"en\", observed \"de\"\n"
                "browser.completed  pass "),
      std::string::npos)
      << text;
  // browser.errors is the last row, so its difference is followed by the blank line and the
  // section after the table.
  EXPECT_NE(text.find("\nbrowser.errors     fail    Runner reported no runtime errors.\n" + indent +
                      "- problem: console: boom\n\nStale inputs:"),
            std::string::npos)
      << text;
  // Without explanations the table is the plain one.
  EXPECT_EQ(lumivane::verdict::reportText(report).find("- "), std::string::npos);
}

}  // namespace

namespace {

// verdict.json is what people and reports read: a failing check leads with
// what failed and keeps the sentence of a pass behind it; a passing check
// and the verifier's own report keep the fixed sentences.
TEST(VerdictFile, AFailingCheckLeadsWithWhatFailed) {
  Evidence e;
  e.result.completed = false;
  // The judgement is given pointers to the evidence. Its result is then written and read back, so
  // the comparison is with what a reader of the file gets.
  auto judged = lumivane::verdict::judgeOrder({&e.work, &e.result});
  ASSERT_TRUE(judged.has_value()) << judged.error().text();
  auto file = lumivane::verdict::readVerdictFile(lumivane::verdict::verdictFileJSON(*judged));
  ASSERT_TRUE(file.has_value());
  // The loop pairs the two lists by position, so they must be equally long and in the same order.
  ASSERT_EQ(file->checks.size(), judged->report.checks.size());
  bool failing = false;
  for (std::size_t i = 0; i < file->checks.size(); ++i) {
    const auto& fixed = judged->report.checks[i];
    const auto& written = file->checks[i];
    SCOPED_TRACE(fixed.id);
    if (fixed.status == "pass") {
      EXPECT_EQ(written.detail, fixed.detail);
      continue;
    }
    failing = true;
    EXPECT_TRUE(written.detail.starts_with("Failed: ")) << written.detail;
    // The complete sentence of the report has to survive at the end, behind the failure.
    EXPECT_TRUE(written.detail.ends_with(". Passes when: " + fixed.detail)) << written.detail;
  }
  // Guards the loop: if no check failed, the assertions on failing details would never run.
  EXPECT_TRUE(failing);
  EXPECT_EQ(lumivane::verdict::reportJSON(judged->report).find("Failed: "), std::string::npos);
}

// With three differences the first is quoted and 3 - 1 = 2 are counted; with none the colon goes
// too, leaving "Failed.". A detail that already holds "Passes when:" is kept as it is, so those
// words do not appear twice.
TEST(VerdictFile, FailingDetailNamesTheFirstDifferenceAndHowManyMore) {
  struct Case {
    const char* name;
    releaseqa::Check check;
    std::vector<std::string> differences;
    std::string detail;
  };
  const Case cases[] = {
      {"one difference",
       {"browser.events", "fail", "Every event matches."},
       {"event 1 differs at /x"},
       "Failed: event 1 differs at /x. Passes when: Every event matches."},
      {"several",
       {"browser.events", "fail", "Every event matches."},
       {"a", "b", "c"},
       "Failed: a (and 2 more). Passes when: Every event matches."},
      {"none named",
       {"browser.events", "fail", "Every event matches."},
       {},
       "Failed. Passes when: Every event matches."},
      {"the baseline's counts stay in front of its sentence",
       {"visual.baseline", "fail", "5 identical, 0 within the limits, 2 beyond them. Passes when: Frames match."},
       {"002-event-1-reveal.png differs"},
       "Failed: 002-event-1-reveal.png differs. 5 identical, 0 within the limits, 2 beyond them. Passes when: Frames "
       "match."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lumivane::verdict::failingDetail(c.check, c.differences), c.detail);
  }
}

}  // namespace
