/*
 * Checks the validators one rule at a time: names, digests, inputs, selection, profile, event
 * trace and finally the whole scenario. Most tables start from a valid sample, apply one change
 * and compare the exact reason text, so they fix the limits and also which rule speaks first.
 * Scenario rules sit behind a digest check, so tests that aim at a later rule must recompute the
 * digest after their change.
 */
#include <gtest/gtest.h>

#include <string>

#include "releaseqa/reason.hpp"
#include "releaseqa/validate.hpp"
#include "support/round_fixture.hpp"

namespace {

using namespace releaseqa;
using releaseqa_test::hasReason;

TEST(NamePattern, Table) {
  struct Case {
    std::string value;
    bool ok;
  };
  // One letter plus 127 more makes 128 characters, the longest name allowed; the row that appends
  // an "x" tests 129.
  const std::string longest = "a" + std::string(127, 'Z');
  // A name starts with a letter or digit and goes on with letters, digits, underscore, point,
  // colon or hyphen. The row ending in a line feed matters because some regex engines let an end
  // anchor match before a final newline. The last row gives its length explicitly, since a plain
  // literal would end at the NUL and test just "a".
  const Case cases[] = {
      {"a", true},
      {"0", true},
      {"Az09_.:-", true},
      {"reveal", true},
      {"finalWin", true},
      {longest, true},
      {longest + "x", false},
      {"a_" + std::string(126, '-'), true},
      {"", false},
      {"_a", false},
      {".a", false},
      {":a", false},
      {"-a", false},
      {"a b", false},
      {"caf\xC3\xA9", false},
      {"a\n", false},
      {"a/b", false},
      {std::string("a\0", 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(namePattern(c.value), c.ok);
  }
}

// Exactly 64 characters from 0-9 and a-f are accepted. Uppercase is refused, so one digest has one
// spelling and can be compared as plain text.
TEST(ValidDigest, Table) {
  const std::string good(64, 'a');
  EXPECT_TRUE(validDigest(good));
  EXPECT_TRUE(validDigest("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(validDigest(std::string(64, 'A')));
  EXPECT_FALSE(validDigest(std::string(63, 'a')));
  EXPECT_FALSE(validDigest(std::string(65, 'a')));
  EXPECT_FALSE(validDigest(std::string(63, 'a') + "g"));
  EXPECT_FALSE(validDigest(""));
}

TEST(ValidateInputs, FirstFailingRule) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this function pointer. Each row edits a fresh valid
    // sample, so the reason comes from that edit alone.
    void (*change)(Inputs&);
    const char* reason;
  };
  const Case cases[] = {
      {"valid", [](Inputs&) {}, ""},
      {"bad project", [](Inputs& i) { i.projectId = ""; }, "project, game and revision identity required"},
      {"bad revision", [](Inputs& i) { i.revision = "r 1"; }, "project, game and revision identity required"},
      {"identity before digest",
       [](Inputs& i) {
         // Identity and a digest are both broken here; the expected reason shows that identity is
         // checked first.
         i.gameId = "-g";
         i.sourceSha256 = "x";
       },
       "project, game and revision identity required"},
      {"uppercase digest", [](Inputs& i) { i.animationSha256 = std::string(64, 'F'); },
       "every input requires a lowercase SHA-256"},
      {"short digest", [](Inputs& i) { i.frontendSha256.pop_back(); }, "every input requires a lowercase SHA-256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs in = roundfixture::sampleInputs();
    c.change(in);
    EXPECT_TRUE(hasReason(validateInputs(in), c.reason));
    // InputsDigest applies the same rules before hashing, so an invalid set never gets a digest.
    EXPECT_TRUE(hasReason(InputsDigest(in), c.reason));
  }
}

TEST(ValidateSelection, Table) {
  struct Case {
    Selection s;
    const char* reason;
  };
  // The members are mode, variant, book id and cost. Variant may be empty but mode may not, and
  // book id may be "0" while cost must be at least 1. "007" and empty text are refused as not
  // canonical, "1.5" as not an unsigned integer.
  const Case cases[] = {
      {{"base", "", "17", "100"}, ""},
      {{"base", "turbo", "0", "1"}, ""},
      {{"", "", "17", "100"}, "mode or variant"},
      {{"base", " x", "17", "100"}, "mode or variant"},
      {{"base", "", "007", "100"}, "canonical integer required"},
      {{"base", "", "", "100"}, "canonical integer required"},
      {{"base", "", "17", "0"}, "integer out of range"},
      {{"base", "", "17", "1.5"}, "unsigned integer required"},
      {{"base", "", "x", "0"}, "unsigned integer required"},  // bookId before cost
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s.bookId + "/" + c.s.costX100);
    EXPECT_TRUE(hasReason(validateSelection(c.s), c.reason));
  }
}

TEST(ValidateProfile, Table) {
  struct Case {
    const char* name;
    void (*change)(Profile&);
    const char* reason;
  };
  // Width and height run up to 16384 and may both be zero, meaning no viewport, but not just one
  // of them. Lengths count bytes. Too long a name or currency reports the limits reason, whereas
  // an action that is too long reports the text reason, as do line breaks, NUL and invalid UTF-8.
  const Case cases[] = {
      {"sample", [](Profile&) {}, ""},
      {"largest viewport", [](Profile& p) { p.width = p.height = 16384; }, ""},
      {"no viewport", [](Profile& p) { p.width = p.height = 0; }, ""},
      {"width too large", [](Profile& p) { p.width = 16385; }, "browser profile limits"},
      {"negative height", [](Profile& p) { p.height = -1; }, "browser profile limits"},
      {"only width zero", [](Profile& p) { p.width = 0; }, "browser profile limits"},
      {"name of 128 bytes", [](Profile& p) { p.name = std::string(128, 'n'); }, ""},
      {"name of 129 bytes", [](Profile& p) { p.name = std::string(129, 'n'); }, "browser profile limits"},
      {"currency of 33 bytes", [](Profile& p) { p.currency = std::string(33, 'c'); }, "browser profile limits"},
      {"language of 32 bytes", [](Profile& p) { p.language = std::string(32, 'l'); }, ""},
      {"action of 256 bytes", [](Profile& p) { p.actions = {{std::string(256, 'a')}}; }, ""},
      {"action of 257 bytes", [](Profile& p) { p.actions = {{std::string(257, 'a')}}; }, "browser profile text"},
      {"action with line feed", [](Profile& p) { p.actions = {{"a\nb"}}; }, "browser profile text"},
      {"action with carriage return", [](Profile& p) { p.actions = {{"a\rb"}}; }, "browser profile text"},
      {"action with NUL", [](Profile& p) { p.actions = {{std::string("a\0b", 3)}}; }, "browser profile text"},
      {"empty and repeated actions",
       [](Profile& p) {
         // Actions may be empty and may repeat, since the list records a sequence and not a set.
         p.actions = {{"", "spin", "spin"}};
       },
       ""},
      {"128 actions", [](Profile& p) { p.actions = std::vector<std::string>(128, "x"); }, ""},
      {"129 actions", [](Profile& p) { p.actions = std::vector<std::string>(129, "x"); }, "browser profile limits"},
      {"absent actions", [](Profile& p) { p.actions.reset(); }, ""},
      {"invalid UTF-8 name", [](Profile& p) { p.name = "a\xFF"; }, "browser profile text"},
      {"NUL in language", [](Profile& p) { p.language = std::string("e\0n", 3); }, "browser profile text"},
      {"limits before text",
       [](Profile& p) {
         // The line feed breaks the text rule and the width breaks the limits; the limits are
         // reported because they are checked first.
         p.name = "a\n";
         p.width = -1;
       },
       "browser profile limits"},
      {"free reduced motion and non-ASCII text",
       [](Profile& p) {
         p.reducedMotion = true;
         // Each accented letter takes two bytes in UTF-8, so this well-formed text is accepted
         // although it is not ASCII.
         p.name = "t\xC3\xA9l\xC3\xA9phone";
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile p = roundfixture::sampleProfile();
    c.change(p);
    EXPECT_TRUE(hasReason(validateProfile(p), c.reason));
  }
}

// Builds n valid events with indexes 0 to n-1. The last one is a reveal, which validateTrace
// accepts; the rule about a final finalWin belongs to Validate.
std::vector<Event> trace(std::size_t n) {
  std::vector<Event> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({static_cast<std::int64_t>(i), "reveal", std::string(64, 'e')});
  return out;
}

TEST(ValidateTrace, Table) {
  struct Case {
    const char* name;
    std::optional<std::vector<Event>> events;
    const char* reason;
  };
  // These indexes rise by one but start at 1. An event's index has to equal its position, so
  // ascending order alone is not enough.
  auto from1 = trace(2);
  from1[0].index = 1;
  from1[1].index = 2;
  auto badType = trace(2);
  badType[1].type = "_x";
  auto badDigest = trace(2);
  badDigest[0].sha256 = std::string(64, 'E');
  // A trace holds 1 to 4096 events. Absent and empty lists are both refused, with the same reason
  // as one that is too long.
  const Case cases[] = {
      {"one", trace(1), ""},
      {"4096", trace(4096), ""},
      {"absent", std::nullopt, "event trace size"},
      {"empty", std::vector<Event>{}, "event trace size"},
      {"4097", trace(4097), "event trace size"},
      {"indexes from 1", from1, "ordered event trace required"},
      {"bad type", badType, "ordered event trace required"},
      {"bad digest", badDigest, "ordered event trace required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(hasReason(validateTrace(c.events), c.reason));
  }
}

// A valid scenario with a change applied and its digest recomputed.
Scenario resealed(void (*change)(Scenario&)) {
  Scenario s = roundfixture::captureScenario(roundfixture::bookText(3)).value();
  change(s);
  // The digest must be recomputed after the change. Otherwise Validate would stop at its digest
  // check and the rule under test would not be reached.
  s.sha256 = scenarioDigest(s);
  return s;
}

TEST(ValidateScenario, RulesInOrder) {
  struct Case {
    const char* name;
    void (*change)(Scenario&);
    const char* reason;
  };
  // The rows follow the order in which Validate applies its rules. Swapping the first two events
  // leaves indexes 1, 0, 2 and breaks the trace rule. Null actions are valid once resealed, even
  // though Capture itself stores an empty list. A payout of 999 passes because no book is at hand
  // to compare it with.
  const Case cases[] = {
      {"captured", [](Scenario&) {}, ""},
      {"bad input", [](Scenario& s) { s.inputs.projectId = ""; }, "project, game and revision identity required"},
      {"bad selection", [](Scenario& s) { s.selection.costX100 = "0"; }, "integer out of range"},
      {"bad profile", [](Scenario& s) { s.profile.width = 0; }, "browser profile limits"},
      {"bad book digest", [](Scenario& s) { s.bookSha256 = "x"; }, "book commitment"},
      {"bad events digest", [](Scenario& s) { s.eventsSha256 = ""; }, "book commitment"},
      {"bad payout", [](Scenario& s) { s.payoutX100 = "015"; }, "canonical integer required"},
      {"no events", [](Scenario& s) { s.events.reset(); }, "event trace size"},
      {"reordered", [](Scenario& s) { std::swap((*s.events)[0], (*s.events)[1]); }, "ordered event trace required"},
      {"terminal type", [](Scenario& s) { s.events->back().type = "reveal"; }, "scenario terminal event"},
      {"actions null", [](Scenario& s) { s.profile.actions.reset(); }, ""},
      {"payout unrelated to events is not checked", [](Scenario& s) { s.payoutX100 = "999"; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(hasReason(Validate(resealed(c.change)), c.reason));
  }
}

TEST(ValidateScenario, DigestComesFirst) {
  const Scenario good = roundfixture::captureScenario(roundfixture::bookText(3)).value();
  struct Case {
    const char* name;
    void (*change)(Scenario&);
  };
  // Without a reseal the stored digest no longer fits the members, and that reason hides the
  // broken rule behind it, as the empty project id shows.
  const Case cases[] = {
      {"member changed", [](Scenario& s) { s.selection.variant = "v"; }},
      {"change that breaks another rule too", [](Scenario& s) { s.inputs.projectId = ""; }},
      {"schema 2", [](Scenario& s) { s.schema = 2; }},
      {"schema 2 resealed",
       [](Scenario& s) {
         // With the digest recomputed, the schema number is the one thing left to refuse, which
         // proves that it is checked by itself.
         s.schema = 2;
         s.sha256 = scenarioDigest(s);
       }},
      {"uppercase digest", [](Scenario& s) { s.sha256 = std::string(64, 'A'); }},
      {"empty digest", [](Scenario& s) { s.sha256.clear(); }},
      {"actions null without reseal", [](Scenario& s) { s.profile.actions.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s = good;
    c.change(s);
    EXPECT_TRUE(hasReason(Validate(s), "scenario schema or digest"));
  }
}

TEST(ScenarioDigest, IgnoresOwnDigestAndSeparatesAbsentActions) {
  Scenario s = roundfixture::captureScenario(roundfixture::bookText(2)).value();
  Scenario other = s;
  // Two scenarios that differ only in the stored digest hash alike. This lets Validate recompute
  // the value from a sealed record without clearing it first.
  other.sha256 = std::string(64, '0');
  EXPECT_EQ(scenarioDigest(s), scenarioDigest(other));
  EXPECT_EQ(scenarioDigest(s), s.sha256);
  Scenario absent = s;
  absent.profile.actions.reset();
  Scenario empty = s;
  // emplace creates a list that is present but empty. It is written as [] and the absent one as
  // null, so the two scenarios get different digests.
  empty.profile.actions.emplace();
  EXPECT_NE(scenarioDigest(absent), scenarioDigest(empty));
}

}  // namespace
