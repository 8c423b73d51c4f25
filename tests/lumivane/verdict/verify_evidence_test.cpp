// Verifying a printed result against its work order, in-process: which
// checks fail for which disagreement, which inputs are malformed, and the
// two printed forms of the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "evidence_fixture.hpp"
#include "lumivane/verdict/evidence_check.hpp"
#include "lumivane/verdict/report_print.hpp"
#include "releaseqa/validate.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::FailsWith;
using resultmatchers::FailsWithText;
using resultmatchers::IsOk;

namespace {

using lumivane::verdict::verifyEvidence;
using verdicttest::Evidence;

// Collects ids in the order of the report, so the expected lists below must keep that order too. A
// status other than "pass" counts as failing.
std::vector<std::string> failing(const releaseqa::Report& r) {
  std::vector<std::string> out;
  for (const auto& c : r.checks) {
    if (c.status != "pass") out.push_back(c.id);
  }
  return out;
}

const releaseqa::Scenario& otherRound() {
  // Captured once, on first use, and kept until the program ends, so the returned reference stays
  // valid across cases.
  static const releaseqa::Scenario s = roundfixture::captureScenario(roundfixture::bookText(4, 18, 250)).value();
  return s;
}

TEST(VerifyEvidence, ObservationComesFromTheScenarioAndTheResult) {
  Evidence e;
  e.result.errors = {"console: x"};
  auto o = lumivane::verdict::observationOf(e.work, e.result);
  EXPECT_EQ(o.scenarioSha256, e.work.scenario.sha256);
  // The inputs digest is recomputed from the scenario's inputs. The scenario's own digest, just
  // above, is taken over as it stands.
  EXPECT_EQ(o.inputsSha256, releaseqa::InputsDigest(e.work.scenario.inputs).value());
  // A fixed name that comes from neither the order nor the result.
  EXPECT_EQ(o.collector, "lumivane");
  EXPECT_EQ(o.runtime, e.result.runtime);
  EXPECT_EQ(o.profile, e.result.profile);
  EXPECT_TRUE(o.completed);
  EXPECT_EQ(o.displayedPayoutX100, "150");
  EXPECT_EQ(o.events, e.result.events);
  EXPECT_EQ(o.errors, std::vector<std::string>{"console: x"});
}

TEST(VerifyEvidence, EachDisagreementFailsItsOwnChecks) {
  struct Case {
    const char* name;
    std::function<void(Evidence&)> change;
    std::vector<std::string> failing;
    // Kept apart from browserStatus because the two sides fail independently: a bad book leaves
    // the browser side passing, and a bad result leaves the replay side matching.
    bool replayMatches;
    const char* browserStatus;
  };
  // Browser checks compare the result with the scenario and not with the book, which is why a
  // swapped or unreadable book fails replay checks alone. Respacing the book fails only
  // replay.book, since the same round can still be read from it.
  const std::vector<Case> cases = {
      {"agrees in everything", [](Evidence&) {}, {}, true, "pass"},
      {"one runtime error",
       [](Evidence& e) { e.result.errors = {"console: \"boom\""}; },
       {"browser.errors"},
       true,
       "fail"},
      {"result of another round",
       [](Evidence& e) {
         e.result.events = *otherRound().events;
         // The payout has to move along with the events, or only browser.events would fail.
         e.result.displayedPayoutX100 = otherRound().payoutX100;
       },
       {"browser.events", "browser.payout"},
       true,
       "fail"},
      {"round not completed",
       [](Evidence& e) {
         e.result.completed = false;
         // Each of these three changes accounts for one of the expected ids: completion, events
         // and payout.
         e.result.events.pop_back();
         e.result.displayedPayoutX100 = "0";
       },
       {"browser.completed", "browser.events", "browser.payout"},
       true,
       "fail"},
      {"controls recorded differently",
       [](Evidence& e) { e.result.profile.actions = std::vector<std::string>{}; },
       {"browser.profile"},
       true,
       "fail"},
      {"work order's book swapped for another round",
       [](Evidence& e) { e.work.book.bytes = roundfixture::bookText(4, 18, 250); },
       {"replay.structure", "replay.book", "replay.events", "replay.payout"},
       false,
       "pass"},
      {"same round written with other spacing",
       [](Evidence& e) { e.work.book.bytes.insert(1, " "); },
       {"replay.book"},
       false,
       "pass"},
      {"book that does not read",
       [](Evidence& e) { e.work.book.bytes = "not a book"; },
       {"replay.structure", "replay.book", "replay.events", "replay.payout"},
       false,
       "pass"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Evidence e;
    c.change(e);
    auto report = verifyEvidence(e.work, e.result);
    // Even a book that is not JSON yields a report. Unreadable book bytes are a failed check, not
    // an error.
    ASSERT_THAT(report, IsOk());
    EXPECT_EQ(report->checks.size(), 12u);
    EXPECT_EQ(failing(*report), c.failing);
    EXPECT_EQ(report->replayMatches, c.replayMatches);
    EXPECT_EQ(report->browserStatus, c.browserStatus);
    // The overall verdict passes exactly when no check fails.
    EXPECT_EQ(report->passed, c.failing.empty());
    // A SHA-256 in hex has 64 characters. The observation gets its digest whether or not the
    // checks pass.
    EXPECT_EQ(report->observationSha256.size(), 64u);
  }
}

TEST(VerifyEvidence, MalformedEvidenceIsAnErrorNotAReport) {
  struct Case {
    const char* name;
    std::function<void(Evidence&)> change;
    const char* text;
  };
  // These inputs cannot be judged at all, so no report comes back. In the last case the payout is
  // changed but the scenario's stored digest is not, and the two no longer belong together.
  const std::vector<Case> cases = {
      {"result without runtime", [](Evidence& e) { e.result.runtime.clear(); },
       "invalid release QA artifact: observation attribution and commitments required"},
      {"payout that is not an integer", [](Evidence& e) { e.result.displayedPayoutX100 = "1.5"; },
       "invalid release QA artifact: unsigned integer required"},
      {"scenario changed after capture", [](Evidence& e) { e.work.scenario.payoutX100 = "151"; },
       "invalid release QA artifact: scenario schema or digest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Evidence e;
    c.change(e);
    auto report = verifyEvidence(e.work, e.result);
    EXPECT_THAT(report, FailsWithText(c.text));
  }
}

TEST(VerifyEvidence, ResultIsReadWithTheWorkersStrictDecoder) {
  Evidence e;
  // Characters that JSON writers often escape. They have to come back unchanged after printing and
  // decoding.
  e.result.errors = {"console: <tag> & \u2028"};
  const std::string printed = lumivane::printResult(e.result);
  auto back = lumivane::verdict::decodeResult(printed);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->errors, e.result.errors);
  EXPECT_EQ(back->events, e.result.events);
  EXPECT_EQ(back->profile, e.result.profile);

  const std::string body = printed.substr(0, printed.size() - 2);  // without "}\n"
  // The repeated "completed" has the same value as the first one and is still refused. The
  // oversized input adds nothing but spaces, which JSON allows after a value, so its size is the
  // reason for refusing it.
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"unknown member", body + ",\"verdict\":\"pass\"}"},
      {"member twice", body + ",\"completed\":true}"},
      {"second value", printed + "{}"},
      {"empty", ""},
      {"over 16 MiB", printed + std::string(lumivane::MaxWorkBytes, ' ')},
  };
  for (const auto& [name, raw] : refused) {
    SCOPED_TRACE(name);
    auto r = lumivane::verdict::decodeResult(raw);
    // The five kinds of bad input share one error, so a caller cannot tell them apart by its code.
    EXPECT_THAT(r, FailsWith(lumivane::ErrInvalid));
  }
}

TEST(VerifyReport, JsonFormListsEveryCheckAndTheVerdict) {
  Evidence e;
  e.result.errors = {"x"};
  auto report = verifyEvidence(e.work, e.result).value();
  const std::string json = lumivane::verdict::reportJSON(report);
  // Fixes the order of the leading members. The digests are taken from the evidence and the
  // report, so the test does not depend on their values.
  EXPECT_TRUE(json.starts_with("{\"schema\":1,\"scenarioSha256\":\"" + e.work.scenario.sha256 +
                               "\",\"currentInputsSha256\":\"" + report.currentInputsSha256 +
                               "\",\"observationSha256\":\"" + report.observationSha256 +
                               "\",\"stale\":[],\"checks\":["))
      << json;
  // browser.errors is the last check. Its detail names the requirement and not the finding, so a
  // failing row still reads "reported no runtime errors".
  EXPECT_TRUE(json.ends_with(
      "{\"id\":\"browser.errors\",\"status\":\"fail\",\"detail\":\"Runner reported no runtime errors.\"}],"
      "\"replayMatches\":true,\"browserStatus\":\"fail\",\"passed\":false}\n"))
      << json;
  std::size_t checks = 0;
  // Each search starts one character past the last hit, so an entry is not found twice. The count
  // comes from the printed text, independently of the report's list.
  for (std::size_t at = json.find("{\"id\":"); at != std::string::npos; at = json.find("{\"id\":", at + 1)) ++checks;
  EXPECT_EQ(checks, 12u);
}

TEST(VerifyReport, TextFormIsATableThenTheVerdict) {
  Evidence e;
  // Only completion is withdrawn. Events and payout still agree, so the table shows one failing
  // row among passing ones.
  e.result.completed = false;
  auto report = verifyEvidence(e.work, e.result).value();
  const std::string text = lumivane::verdict::reportText(report);
  // Ids are padded to 19 characters and statuses to 8, the widths that the indent of the
  // explanations relies on.
  EXPECT_TRUE(
      text.starts_with("CHECK              STATUS  DETAIL\n"
                       "inputs.current     pass    Exact project identity and discipline commitments.\n"))
      << text;
  EXPECT_NE(text.find("\nbrowser.completed  fail    Runner reported completion of the entire replay.\n"),
            std::string::npos)
      << text;
  // The labels are padded to 21 characters, the length of the longest one with its space. No
  // binding was added to this report, so the text says openly that the result is not tied to the
  // order.
  EXPECT_NE(text.find("\n\nStale inputs:        none\n"
                      "Replay matches:      yes\n"
                      "Browser status:      fail\n"
                      "Passed:              no\n"
                      "Bound to order:      no run record given: the result is not bound to the work order\n"
                      "Scenario SHA-256:    " +
                      e.work.scenario.sha256 + "\n"),
            std::string::npos)
      << text;
  // The observation digest closes the text, with nothing after its line feed.
  EXPECT_TRUE(text.ends_with("Observation SHA-256: " + report.observationSha256 + "\n")) << text;
}

}  // namespace
