/*
 * Checks what is served when a captured scenario is replayed. ReplayPayload builds a JSON body
 * from the payout, the cost and the untouched event bytes, with amounts in hundredths written by
 * replayDecimal; ReplayEvents returns just the event bytes after comparing the current inputs and
 * selection too. Both reproduce the scenario from the book before giving anything out. A
 * well-formed book, input set or selection that differs yields the plain ErrMismatch, whereas
 * malformed arguments yield a validation error with its own reason.
 */
#include <gtest/gtest.h>

#include <string>

#include "releaseqa/book_reading.hpp"
#include "releaseqa/capture.hpp"
#include "releaseqa/reason.hpp"
#include "releaseqa/replay_payload.hpp"
#include "releaseqa/validate.hpp"
#include "support/result_matchers.hpp"
#include "support/round_fixture.hpp"

using resultmatchers::FailsWith;
using resultmatchers::FailsWithText;
using resultmatchers::IsOk;

namespace {

using namespace releaseqa;
using releaseqa_test::hasReason;

TEST(ReplayDecimal, Table) {
  struct Case {
    std::uint64_t value;
    const char* want;
  };
  // The value is split into whole units and two decimals, then trailing zeros go: 105 gives 1.05,
  // 150 gives 1.5 and 100 gives 1 with no point. The last two rows are the largest signed and
  // unsigned 64-bit values; a double could not hold their digits exactly, so they demand integer
  // arithmetic.
  const Case cases[] = {
      {0, "0"},
      {1, "0.01"},
      {5, "0.05"},
      {9, "0.09"},
      {10, "0.1"},
      {11, "0.11"},
      {99, "0.99"},
      {100, "1"},
      {105, "1.05"},
      {150, "1.5"},
      {199, "1.99"},
      {250, "2.5"},
      {1000, "10"},
      {2010, "20.1"},
      {12345, "123.45"},
      {9223372036854775807ULL, "92233720368547758.07"},
      {18446744073709551615ULL, "184467440737095516.15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(replayDecimal(c.value), c.want);
  }
}

// A round whose book text, payout and cost are given.
struct Served {
  // The two belong together: the scenario was captured from exactly this book, so replaying the
  // pair succeeds until a test alters one side.
  library::Book book;
  Scenario scenario;
};
Served serve(const std::string& text, const std::string& costX100) {
  library::Book book = ParseBook(text).value();
  // The selection takes its id from the parsed text, so books with other ids, such as 1 or 3
  // below, pass Capture's identity check.
  Selection sel = roundfixture::sampleSelection(book.id);
  sel.costX100 = costX100;
  Scenario s = Capture(roundfixture::sampleInputs(), sel, roundfixture::sampleProfile(), book).value();
  return {book, s};
}

TEST(ReplayPayload, Body) {
  struct Case {
    const char* name;
    std::string text;
    const char* cost;
    std::string want;
  };
  // Line breaks and blanks inside the events array must reach the body unchanged, while those
  // between the top-level members disappear with the rest of the wrapper.
  const std::string indented =
      "{\"id\":3,\n \"payoutMultiplier\":0,\n \"events\": [\n    {\"index\": 0,\n     \"type\": \"finalWin\", "
      "\"amount\": 0}\n  ]\n}";
  // In the first row payout 150 becomes 1.5 and cost 100 becomes 1, both written as JSON numbers
  // and not strings. The array is copied as text under the name state, so it is not parsed and
  // written anew.
  const Case cases[] = {
      {"example", R"({"id":1,"payoutMultiplier":150,"events":[{"index":0,"type":"finalWin","amount":150}]})", "100",
       R"({"payoutMultiplier":1.5,"costMultiplier":1,"state":[{"index":0,"type":"finalWin","amount":150}]})"},
      {"indented events served byte for byte, zero payout", indented, "1",
       "{\"payoutMultiplier\":0,\"costMultiplier\":0.01,\"state\":[\n    {\"index\": 0,\n     \"type\": "
       "\"finalWin\", \"amount\": 0}\n  ]}"},
      {"cost 250", R"({"id":1,"payoutMultiplier":5,"events":[{"index":0,"type":"finalWin","amount":5}]})", "250",
       R"({"payoutMultiplier":0.05,"costMultiplier":2.5,"state":[{"index":0,"type":"finalWin","amount":5}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Served s = serve(c.text, c.cost);
    auto body = ReplayPayload(s.scenario, s.book);
    ASSERT_THAT(body, IsOk());
    EXPECT_EQ(*body, c.want);
  }
}

TEST(ReplayPayload, RefusesBooksThatDoNotReproduceTheScenario) {
  const Served s = serve(roundfixture::bookText(3), "100");
  struct Case {
    const char* name;
    library::Book book;
  };
  library::Book spaced = s.book;
  // The blank lands just before the closing brace. The text is still a valid book with the same
  // events, so only the digest of the whole book can tell it apart.
  spaced.raw.insert(spaced.raw.size() - 1, " ");
  library::Book otherId = ParseBook(roundfixture::bookText(3, 18)).value();
  std::string custom = roundfixture::bookText(3);
  // Both strings have six characters and the index and type stay as they were. Only a digest over
  // the event's complete bytes notices the change.
  custom.replace(custom.find("step 1"), 6, "step 9");
  library::Book otherFields = ParseBook(custom).value();
  // The id and payout match the scenario but the text does not parse. The caller still gets the
  // mismatch sentinel and not a parser message.
  library::Book garbage{17, 150, "not a book"};
  const Case cases[] = {
      {"one byte outside events", spaced},
      {"other id", otherId},
      {"same types, other custom fields", otherFields},
      {"not a book", garbage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto body = ReplayPayload(s.scenario, c.book);
    ASSERT_THAT(body, FailsWithText("release QA evidence does not match"));
    EXPECT_EQ(body.error(), ErrMismatch);  // the sentinel itself
    // Inputs and selection come from the scenario itself, which leaves the book as the sole
    // difference.
    auto events = ReplayEvents(s.scenario, s.scenario.inputs, s.scenario.selection, c.book);
    ASSERT_FALSE(events);
    EXPECT_EQ(events.error(), ErrMismatch);
  }
}

TEST(ReplayPayload, InvalidScenarioIsAValidationError) {
  Served s = serve(roundfixture::bookText(2), "100");
  Scenario changed = s.scenario;
  // The digest is not recomputed after this edit, so the scenario fails its own validation before
  // any comparison with the book. Callers can thus tell a damaged scenario from a book that
  // differs.
  changed.payoutX100 = "151";
  auto body = ReplayPayload(changed, s.book);
  EXPECT_TRUE(hasReason(body, "scenario schema or digest"));
  EXPECT_THAT(body, ::testing::Not(FailsWith(ErrMismatch)));
}

TEST(ReplayEvents, CurrentInputsAndSelectionCount) {
  const Served s = serve(roundfixture::bookText(2), "100");
  auto events = ReplayEvents(s.scenario, s.scenario.inputs, s.scenario.selection, s.book);
  ASSERT_TRUE(events);
  EXPECT_EQ(*events, library::Events(s.book).value());
  EXPECT_NE(events->data(), library::Events(s.book).value().data());  // a copy

  Inputs stale = s.scenario.inputs;
  // Sixty-four nines form a valid digest, so this set is well formed but stale and gives a
  // mismatch. The "x" further down is malformed and gives a validation reason.
  stale.motionSha256 = std::string(64, '9');
  auto refused = ReplayEvents(s.scenario, stale, s.scenario.selection, s.book);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ErrMismatch);
  Selection other = s.scenario.selection;
  other.variant = "turbo";
  EXPECT_EQ(ReplayEvents(s.scenario, s.scenario.inputs, other, s.book).error(), ErrMismatch);
  Inputs bad = stale;
  bad.motionSha256 = "x";
  EXPECT_TRUE(hasReason(ReplayEvents(s.scenario, bad, s.scenario.selection, s.book),
                        "every input requires a lowercase SHA-256"));
}

}  // namespace
