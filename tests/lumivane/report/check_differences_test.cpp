// What differs under each failing check, in sentences.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/report/check_differences.hpp"
#include "lumivane/workorder/workorder_build.hpp"
#include "report_cases.hpp"
#include "support/tool_fixture.hpp"

namespace {

using namespace lumivane::report;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace reportcases;

// The result starts from the work's own profile and events and is then changed field by field, so
// the sentences for the language, the payout and the console problem each trace back to one
// assignment.
TEST(CheckDifferences, NamesTheEventPathValuesProfileMembersAndProblems) {
  toolstest::Workspace ws;
  auto work = lumivane::workorder::buildWork(ws.request).value().work;
  lumivane::BrowserResult result;
  result.profile = work.scenario.profile;
  result.profile.language = "de";
  result.events = *work.scenario.events;
  // Leaves the result one event short of the saved list, so a saved event has no presented
  // counterpart.
  result.events.pop_back();
  result.displayedPayoutX100 = "25";
  result.errors = {"console: boom"};
  releaseqa::Report report;
  for (const char* id : {"browser.events", "browser.profile", "browser.payout", "browser.errors", "replay.book"}) {
    report.checks.push_back({id, "fail", "d"});
  }
  // A passing check must add no sentence: the list expected below is exact and has no line for
  // browser.completed.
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
  // The events are whole again except for this digest, so event 1 is the only one that differs.
  // Sixty-four characters keep the length of a SHA-256 in hex.
  result.events[1].sha256 = std::string(64, 'f');
  lines.clear();
  // The report still fails its other checks, so the lines are filtered down to those of
  // browser.events.
  for (const auto& d : checkDifferences(work, result, report, "")) {
    if (d.check == "browser.events") lines.push_back(d.text);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("event 1 (reveal): presented differs at /sha256: saved \""));
  EXPECT_THAT(lines[0], HasSubstr("presented \"ffff"));

  // Once out of step every later comparison differs too: the first few are named, the rest counted.
  std::string trace = R"({"comparisons":[)";
  // Six comparisons that all differ, with presented values 2 to 7. The first three are named and
  // the other 6 - 3 = 3 are counted in one line. The empty path is what turns "differs at" into
  // "differs as a whole".
  for (int i = 0; i < 6; ++i) {
    trace += std::string(i ? "," : "") +
             R"({"index":1,"type":"reveal","match":false,"path":"","saved":1,"presented":)" + std::to_string(i + 2) +
             "}";
  }
  trace += "]}";
  lines.clear();
  // The result still carries the altered digest, so its own sentence about /sha256 follows the
  // trace's lines.
  for (const auto& d : checkDifferences(work, result, report, trace)) {
    if (d.check == "browser.events") lines.push_back(d.text);
  }
  EXPECT_THAT(lines, ::testing::ElementsAre("event 1 (reveal): presented differs as a whole: saved 1, presented 2",
                                            "event 1 (reveal): presented differs as a whole: saved 1, presented 3",
                                            "event 1 (reveal): presented differs as a whole: saved 1, presented 4",
                                            "and 3 more comparisons that differ", HasSubstr("differs at /sha256")));
}

// A phone profile measured wider than requested: the report, which shows
// what differs under each failing check, names the likely cause beside it.
TEST(CheckDifferences, AWidenedPhoneViewportNamesItsLikelyCause) {
  toolstest::Workspace ws;
  // The size is set on the request before the work is built from it, so that the work asks for
  // 390x844.
  ws.request.scenario.profile.width = 390;
  ws.request.scenario.profile.height = 844;
  auto work = lumivane::workorder::buildWork(ws.request).value().work;
  lumivane::BrowserResult result;
  result.profile = work.scenario.profile;
  // Only the size departs from the copied profile, so no other member is named. 600x1299 keeps the
  // requested shape, as a widened layout would: 844 * 600 / 390 is about 1298.5.
  result.profile.width = 600;
  result.profile.height = 1299;
  result.events = *work.scenario.events;
  releaseqa::Report report;
  report.checks.push_back({"browser.profile", "fail", "d"});
  std::vector<std::string> lines;
  for (const auto& d : checkDifferences(work, result, report, "")) lines.push_back(d.check + " | " + d.text);
  EXPECT_THAT(lines,
              ::testing::ElementsAre("browser.profile | profile width: requested 390, observed 600",
                                     "browser.profile | profile height: requested 844, observed 1299",
                                     ::testing::StartsWith("browser.profile | likely cause: content wider "
                                                           "than the viewport widens a phone's layout viewport")));
}

}  // namespace
