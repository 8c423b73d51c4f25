/*
 * Checks Verify, which compares a sealed scenario with the current inputs, selection and book, and
 * optionally with an observation from a browser run. Malformed arguments end in an error without a
 * report; well-formed ones that merely differ give a report with failed checks. The report has six
 * replay checks, followed by one pending browser check or, when an observation is given, six
 * browser checks. It passes only when both halves do. The tests at the end cover the helpers
 * behind this: observation rules, stale input names, check statuses and profile equality.
 */
#include <gtest/gtest.h>

#include <string>

#include "releaseqa/book_reading.hpp"
#include "releaseqa/capture.hpp"
#include "releaseqa/reason.hpp"
#include "releaseqa/validate.hpp"
#include "releaseqa/verify.hpp"
#include "support/result_matchers.hpp"
#include "support/round_fixture.hpp"

using resultmatchers::IsOk;

namespace {

using namespace releaseqa;
using releaseqa_test::hasReason;

// A scenario captured from the fixture's inputs, selection, profile and book.
struct Round {
  // Members are initialised in the order they are declared, and book and scenario are both made
  // from text, so text has to stay first.
  std::string text = roundfixture::bookText(3);
  library::Book book = ParseBook(text).value();
  Scenario scenario = roundfixture::captureScenario(text).value();
};

// Statuses of a report's checks as letters: p pass, f fail, - pending.
std::string statuses(const Report& r) {
  std::string out;
  // Turns a report into one letter per check, in report order. For example, "pfpppp-" means that
  // the second check failed and the seventh is undecided. A status other than "pass" or "fail"
  // shows as a hyphen.
  for (const auto& c : r.checks) out += c.status == "pass" ? 'p' : c.status == "fail" ? 'f' : '-';
  return out;
}

// Builds an observation that matches the round in every compared member, so a test can alter one
// thing and know which check must react.
Observation agreeing(const Round& round) {
  Observation o;
  o.scenarioSha256 = round.scenario.sha256;
  // The observation commits to the input set by its digest, so it must be computed from the same
  // inputs the scenario was sealed with.
  o.inputsSha256 = InputsDigest(round.scenario.inputs).value();
  o.collector = "lumivane";
  o.runtime = "HeadlessChrome/120.0";
  o.profile = round.scenario.profile;
  o.completed = true;
  o.displayedPayoutX100 = round.scenario.payoutX100;
  o.events = round.scenario.events;
  // The list is present but empty. An absent list passes the check too, but gives the observation
  // another digest.
  o.errors = std::vector<std::string>{};
  return o;
}

TEST(Verify, WithoutObservation) {
  const Round round;
  auto r = Verify(round.scenario, round.scenario.inputs, round.scenario.selection, round.book, std::nullopt);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->schema, 1);
  EXPECT_EQ(r->scenarioSha256, round.scenario.sha256);
  EXPECT_EQ(r->currentInputsSha256, InputsDigest(round.scenario.inputs).value());
  // With no observation there is nothing to hash, so the digest stays empty instead of being the
  // digest of an empty record.
  EXPECT_TRUE(r->observationSha256.empty());
  EXPECT_TRUE(r->stale.empty());
  const std::vector<Check> want{
      {"inputs.current", "pass", "Exact project identity and discipline commitments."},
      {"replay.selection", "pass", "Exact mode, variant, book and cost."},
      {"replay.structure", "pass", "Ordered events and terminal payout agree with the book."},
      {"replay.book", "pass", "Complete original book bytes."},
      {"replay.events", "pass", "Exact event bytes, order and custom fields."},
      {"replay.payout", "pass", "Integer payout in x100 base-stake units."},
      {"browser.observation", "pending", "No browser execution evidence was supplied."},
  };
  EXPECT_EQ(r->checks, want);
  EXPECT_TRUE(r->replayMatches);
  EXPECT_EQ(r->browserStatus, "pending");
  // All six replay checks pass, yet the report as a whole does not: a pending browser check is not
  // a failure, but it does not count as success either.
  EXPECT_FALSE(r->passed);
}

TEST(Verify, ReplayChecksAreComputedIndependently) {
  const Round round;
  struct Case {
    const char* name;
    void (*change)(Inputs&, Selection&, library::Book&);
    // One letter per check: inputs, selection, structure, book, events, payout, and last the
    // browser check, which stays pending here because no observation is passed.
    const char* statuses;
    std::vector<std::string> stale;
  };
  // A blank outside the events fails only the book check, while a changed custom field fails book
  // and events. A book with payout 200 is consistent in itself, so structure passes, but book,
  // events and payout differ from the scenario. With "{}" as text the payout check fails too,
  // although the record's own payout field is unchanged.
  const Case cases[] = {
      {"frontend changed",
       [](Inputs& in, Selection&, library::Book&) { in.frontendSha256 = std::string(64, 'f'); },
       "fppppp-",
       {"frontend"}},
      {"game and sound changed",
       [](Inputs& in, Selection&, library::Book&) {
         // Sound is edited before game, yet the stale list reads game, sound: names come out in a
         // fixed member order and without their suffixes.
         in.soundSha256 = std::string(64, 'b');
         in.gameId = "other-game";
       },
       "fppppp-",
       {"game", "sound"}},
      {"every input changed",
       [](Inputs& in, Selection&, library::Book&) {
         in = Inputs{"p2",
                     "g2",
                     "r2",
                     std::string(64, 'a'),
                     std::string(64, 'a'),
                     std::string(64, 'a'),
                     std::string(64, 'a'),
                     std::string(64, 'a'),
                     std::string(64, 'a'),
                     std::string(64, 'a')};
       },
       "fppppp-",
       {"project", "game", "revision", "source", "frontend", "math", "art", "sound", "motion", "animation"}},
      {"variant differs", [](Inputs&, Selection& s, library::Book&) { s.variant = "turbo"; }, "pfpppp-", {}},
      {"cost differs", [](Inputs&, Selection& s, library::Book&) { s.costX100 = "200"; }, "pfpppp-", {}},
      {"selection names another book", [](Inputs&, Selection& s, library::Book&) { s.bookId = "18"; }, "pfffff-", {}},
      {"blank outside events",
       [](Inputs&, Selection&, library::Book& b) { b.raw.insert(b.raw.find(",\"events\""), " "); },
       "pppfpp-",
       {}},
      {"custom field of an event changed",
       [](Inputs&, Selection&, library::Book& b) { b.raw.replace(b.raw.find("step 0"), 6, "step X"); },
       "pppffp-",
       {}},
      {"other payout throughout",
       [](Inputs&, Selection&, library::Book& b) { b = ParseBook(roundfixture::bookText(3, 17, 200)).value(); },
       "pppfff-",
       {}},
      {"bytes that are not a book", [](Inputs&, Selection&, library::Book& b) { b.raw = "{}"; }, "ppffff-", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row edits its own copies of the scenario's inputs, selection and book, so one row's
    // change cannot leak into the next.
    Inputs in = round.scenario.inputs;
    Selection sel = round.scenario.selection;
    library::Book book = round.book;
    c.change(in, sel, book);
    auto r = Verify(round.scenario, in, sel, book, std::nullopt);
    // Differences are findings and not errors, so Verify must still succeed and return a full
    // report.
    ASSERT_THAT(r, IsOk());
    EXPECT_EQ(statuses(*r), c.statuses);
    EXPECT_EQ(r->stale, c.stale);
    EXPECT_FALSE(r->replayMatches);
    EXPECT_EQ(r->checks.size(), 7u);
    // This digest is taken from the inputs passed in and not from those in the scenario, so a
    // reader can identify the set that was found stale.
    EXPECT_EQ(r->currentInputsSha256, InputsDigest(in).value());
  }
}

TEST(Verify, ErrorsEndWithoutReport) {
  const Round round;
  struct Case {
    const char* name;
    void (*change)(Scenario&, Inputs&, Selection&, std::optional<Observation>&);
    const char* reason;
  };
  // These arguments are malformed and not just different, so Verify returns a reason and no
  // report. The payout row edits the scenario without resealing it, which is why the digest reason
  // appears.
  const Case cases[] = {
      {"scenario digest", [](Scenario& s, Inputs&, Selection&, std::optional<Observation>&) { s.payoutX100 = "1"; },
       "scenario schema or digest"},
      {"selection", [](Scenario&, Inputs&, Selection& sel, std::optional<Observation>&) { sel.mode = ""; },
       "mode or variant"},
      {"uppercase current digest",
       [](Scenario&, Inputs& in, Selection&, std::optional<Observation>&) { in.artSha256 = std::string(64, 'A'); },
       "every input requires a lowercase SHA-256"},
      {"empty collector", [](Scenario&, Inputs&, Selection&, std::optional<Observation>& o) { o->collector.clear(); },
       "observation attribution and commitments required"},
      {"4097 observed events",
       [](Scenario&, Inputs&, Selection&, std::optional<Observation>& o) {
         // The events are well formed one by one; their number, one above the 4096 allowed, is
         // what gets refused.
         o->events = std::vector<Event>(4097, Event{0, "reveal", std::string(64, 'a')});
       },
       "observation limits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s = round.scenario;
    // Inputs and selection are copied before the row's change runs, so an edit to the scenario
    // does not reach them.
    Inputs in = s.inputs;
    Selection sel = s.selection;
    // Starting from an agreeing observation keeps the optional filled, which the rows that write
    // through it need, and leaves the row's change as the only cause of the error.
    std::optional<Observation> o = agreeing(round);
    c.change(s, in, sel, o);
    EXPECT_TRUE(hasReason(Verify(s, in, sel, round.book, o), c.reason));
  }
}

TEST(Verify, BrowserChecks) {
  Round round;
  // A scenario whose actions are an empty list, and one with two actions.
  Profile noActions = round.scenario.profile;
  noActions.actions.emplace();
  Round empty;
  // Capture reads the old scenario's inputs and selection and finishes before the assignment
  // replaces that scenario. Capturing again, instead of editing the profile in place, gives a
  // digest that fits the new actions.
  empty.scenario = Capture(empty.scenario.inputs, empty.scenario.selection, noActions, empty.book).value();
  Profile two = round.scenario.profile;
  two.actions = std::vector<std::string>{"spin", "turbo"};
  Round twoActions;
  twoActions.scenario =
      Capture(twoActions.scenario.inputs, twoActions.scenario.selection, two, twoActions.book).value();

  struct Case {
    const char* name;
    // Points at one of the three rounds above, which outlive the table. Rows can thus choose a
    // scenario with sample, empty or two actions.
    const Round* round;
    void (*change)(Observation&);
    const char* statuses;
    const char* browser;
  };
  // Letters 7 to 12 are the browser checks: identity, profile, completion, events, displayed
  // payout and runtime errors. A different scenario digest and a different inputs digest both fail
  // identity, the seventh letter. An empty or absent event list does not make the observation
  // malformed; it fails the tenth. One bad letter is enough to turn the browser status to fail.
  const Case cases[] = {
      {"agrees", &round, [](Observation&) {}, "pppppppppppp", "pass"},
      {"errors absent", &round, [](Observation& o) { o.errors.reset(); }, "pppppppppppp", "pass"},
      {"one runtime error", &round, [](Observation& o) { o.errors->push_back("TypeError: x"); }, "pppppppppppf",
       "fail"},
      {"other scenario", &round, [](Observation& o) { o.scenarioSha256 = std::string(64, '0'); }, "ppppppfppppp",
       "fail"},
      {"other input set", &round, [](Observation& o) { o.inputsSha256 = std::string(64, '0'); }, "ppppppfppppp",
       "fail"},
      {"other width", &round, [](Observation& o) { o.profile.width = 1281; }, "pppppppfpppp", "fail"},
      {"absent actions match empty", &empty, [](Observation& o) { o.profile.actions.reset(); }, "pppppppppppp", "pass"},
      {"actions reordered", &twoActions,
       [](Observation& o) {
         // The same two actions in another order count as a different profile, because the order
         // in which they were carried out is part of the round.
         o.profile.actions = std::vector<std::string>{"turbo", "spin"};
       },
       "pppppppfpppp", "fail"},
      {"not completed", &round, [](Observation& o) { o.completed = false; }, "ppppppppfppp", "fail"},
      {"no events", &round, [](Observation& o) { o.events = std::vector<Event>{}; }, "pppppppppfpp", "fail"},
      {"events absent", &round, [](Observation& o) { o.events.reset(); }, "pppppppppfpp", "fail"},
      {"event digest differs", &round, [](Observation& o) { o.events->front().sha256 = std::string(64, 'c'); },
       "pppppppppfpp", "fail"},
      {"other displayed payout", &round, [](Observation& o) { o.displayedPayoutX100 = "151"; }, "ppppppppppfp", "fail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Observation o = agreeing(*c.round);
    c.change(o);
    const Scenario& s = c.round->scenario;
    // The current inputs and selection are the scenario's own, so the replay half passes in each
    // row and the outcome depends on the observation alone.
    auto r = Verify(s, s.inputs, s.selection, c.round->book, o);
    ASSERT_THAT(r, IsOk());
    EXPECT_EQ(statuses(*r), c.statuses);
    EXPECT_EQ(r->browserStatus, c.browser);
    EXPECT_TRUE(r->replayMatches);
    EXPECT_EQ(r->passed, std::string(c.browser) == "pass");
    // The digest covers the observation as it was supplied, including rows that disagree, so a
    // failed report still names the evidence it judged.
    EXPECT_EQ(r->observationSha256, canonicalDigest(o));
    ASSERT_EQ(r->checks.size(), 12u);
    // With an observation, position 6 holds the first browser check in place of the pending
    // placeholder, which brings the total from 7 to 12.
    EXPECT_EQ(r->checks[6].id, "browser.identity");
    // The detail states the condition being checked and stays the same when the check fails, as in
    // the row with a runtime error. The outcome must be read from the status.
    EXPECT_EQ(r->checks[11].detail, "Runner reported no runtime errors.");
  }
}

TEST(Verify, ReplayFailureWithAgreeingBrowser) {
  const Round round;
  library::Book spaced = round.book;
  // The extra blank changes the book bytes but not the events, so just the fourth letter turns to
  // f. The browser half still agrees, which shows that the two results are kept apart and that
  // both are needed to pass.
  spaced.raw.insert(spaced.raw.find(",\"events\""), " ");
  auto r = Verify(round.scenario, round.scenario.inputs, round.scenario.selection, spaced, agreeing(round));
  ASSERT_TRUE(r);
  EXPECT_EQ(statuses(*r), "pppfpppppppp");
  EXPECT_FALSE(r->replayMatches);
  EXPECT_EQ(r->browserStatus, "pass");
  EXPECT_FALSE(r->passed);
}

TEST(Verify, ObservationDigestKeepsAbsentLists) {
  const Round round;
  Observation withEmpty = agreeing(round);
  Observation withAbsent = withEmpty;
  // An absent and an empty error list give the same check result, yet they are written differently
  // and so must hash differently. The digest then identifies exactly what the runner supplied.
  withAbsent.errors.reset();
  auto a = Verify(round.scenario, round.scenario.inputs, round.scenario.selection, round.book, withEmpty);
  auto b = Verify(round.scenario, round.scenario.inputs, round.scenario.selection, round.book, withAbsent);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->observationSha256, b->observationSha256);
  EXPECT_TRUE(validDigest(a->observationSha256));
}

TEST(ValidateObservation, Reasons) {
  const Round round;
  struct Case {
    const char* name;
    void (*change)(Observation&);
    const char* reason;
  };
  // An observation needs valid digests, a collector of 1 to 128 bytes and a non-empty runtime.
  // Lists may hold up to 128 errors, each up to 2048 bytes of valid UTF-8. An event index must lie
  // in 0 to 4095, but events may be out of order: validation looks at fields one by one, and a
  // wrong sequence is left for Verify to report as a failed check.
  const Case cases[] = {
      {"agreeing", [](Observation&) {}, ""},
      {"bad scenario digest", [](Observation& o) { o.scenarioSha256 = "x"; },
       "observation attribution and commitments required"},
      {"bad inputs digest", [](Observation& o) { o.inputsSha256 = std::string(64, 'A'); },
       "observation attribution and commitments required"},
      {"collector of 128 bytes", [](Observation& o) { o.collector = std::string(128, 'c'); }, ""},
      {"collector of 129 bytes", [](Observation& o) { o.collector = std::string(129, 'c'); },
       "observation attribution and commitments required"},
      {"empty runtime", [](Observation& o) { o.runtime.clear(); }, "observation attribution and commitments required"},
      {"runtime of 257 bytes", [](Observation& o) { o.runtime = std::string(257, 'r'); },
       "observation attribution and commitments required"},
      {"runtime not UTF-8", [](Observation& o) { o.runtime = "r\xC0"; },
       "observation attribution and commitments required"},
      {"profile", [](Observation& o) { o.profile.height = 0; }, "browser profile limits"},
      {"displayed payout", [](Observation& o) { o.displayedPayoutX100 = "01"; }, "canonical integer required"},
      {"displayed payout empty", [](Observation& o) { o.displayedPayoutX100.clear(); }, "canonical integer required"},
      {"129 errors", [](Observation& o) { o.errors = std::vector<std::string>(129, "e"); }, "observation limits"},
      {"128 errors", [](Observation& o) { o.errors = std::vector<std::string>(128, "e"); }, ""},
      {"negative index", [](Observation& o) { o.events->front().index = -1; }, "observed event fields"},
      {"index 4096", [](Observation& o) { o.events->front().index = 4096; }, "observed event fields"},
      {"indexes out of order", [](Observation& o) { std::swap(o.events->front(), o.events->back()); }, ""},
      {"bad type", [](Observation& o) { o.events->back().type = "final win"; }, "observed event fields"},
      {"bad digest", [](Observation& o) { o.events->back().sha256.pop_back(); }, "observed event fields"},
      {"error of 2048 bytes", [](Observation& o) { o.errors = std::vector<std::string>{std::string(2048, 'e')}; }, ""},
      {"error of 2049 bytes", [](Observation& o) { o.errors = std::vector<std::string>{std::string(2049, 'e')}; },
       "runtime error size"},
      {"error not UTF-8", [](Observation& o) { o.errors = std::vector<std::string>{"\xFF"}; }, "runtime error size"},
      {"limits before event fields",
       [](Observation& o) {
         // Both an event field and the error count are wrong. The count is reported, so list sizes
         // are checked before their elements are examined.
         o.events->front().index = -1;
         o.errors = std::vector<std::string>(129, "e");
       },
       "observation limits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Observation o = agreeing(round);
    c.change(o);
    EXPECT_TRUE(hasReason(validateObservation(o), c.reason));
  }
}

// The invalid set is tried on either side, since a comparison with malformed inputs would name
// stale members without meaning. Two equal valid sets give an empty list and not an error.
TEST(StaleInputs, ValidatesBothSides) {
  Inputs good = roundfixture::sampleInputs();
  Inputs bad = good;
  bad.revision = "";
  EXPECT_TRUE(hasReason(StaleInputs(bad, good), "project, game and revision identity required"));
  EXPECT_TRUE(hasReason(StaleInputs(good, bad), "project, game and revision identity required"));
  auto none = StaleInputs(good, good);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(CheckHelpers, StatusesAndEquality) {
  EXPECT_EQ(check("a", true, "d"), (Check{"a", "pass", "d"}));
  EXPECT_EQ(check("a", false, "d"), (Check{"a", "fail", "d"}));
  // An empty list of checks counts as passing, because nothing in it contradicts success. Callers
  // that require certain checks must make sure they are in the list.
  EXPECT_TRUE(allPass({}));
  EXPECT_TRUE(allPass({check("a", true, "")}));
  // Only the exact text "pass" counts. Pending blocks success just as a failure would, and so does
  // the same word in capitals.
  EXPECT_FALSE(allPass({check("a", true, ""), Check{"b", "pending", ""}}));
  EXPECT_FALSE(allPass({Check{"a", "PASS", ""}}));

  Profile a = roundfixture::sampleProfile();
  a.actions.reset();
  Profile b = a;
  b.actions.emplace();
  // Absent and empty actions are equal for this comparison, in both directions, although their
  // digests differ. That is how a runner that reports no action list can still match a captured
  // scenario, which holds an empty one.
  EXPECT_TRUE(profilesEqual(a, b));
  EXPECT_TRUE(profilesEqual(b, a));
  Profile c = b;
  // The empty action lists match, so this flag alone must make the profiles unequal.
  c.reducedMotion = true;
  EXPECT_FALSE(profilesEqual(b, c));
  Profile d = b;
  d.actions->push_back("");
  EXPECT_FALSE(profilesEqual(b, d));  // one empty action is not no action
}

}  // namespace
