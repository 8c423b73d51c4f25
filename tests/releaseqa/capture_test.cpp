/*
 * Checks how Capture turns inputs, a selection, a browser profile and a parsed book into a sealed
 * Scenario. A golden round pins the digests and the canonical JSON texts to stored figures, so a
 * change in hashing or in record layout shows up as a difference in bytes. The other tests settle
 * which rule reports first when several are broken, that equal arguments give equal scenarios, how
 * absent actions are stored, and which digests move when book text outside the events changes.
 */
#include <gtest/gtest.h>

#include <string>

#include "releaseqa/book_reading.hpp"
#include "releaseqa/capture.hpp"
#include "releaseqa/fixture_file.hpp"
#include "releaseqa/reason.hpp"
#include "releaseqa/validate.hpp"
#include "support/result_matchers.hpp"
#include "support/round_fixture.hpp"

using resultmatchers::IsOk;

namespace {

using namespace releaseqa;
using releaseqa_test::fixture;
using releaseqa_test::hasReason;

// The golden round: its texts are committed fixtures and its figures were
// computed with Python's hashlib (see tests/fixtures/releaseqa/DIGESTS.md).
Inputs goldenInputs() {
  // The members are filled by position: three identity strings, then seven digests. All are
  // strings, so a swap of two members in Inputs would still compile and would surface only as a
  // digest or text difference in the golden test.
  return Inputs{"aurora-slots",
                "gem.rush:2",
                "2024-06-01_rc1",
                "41cf6794ba4200b839c53531555f0f3998df4cbb01a4d5cb0b94e3ca5e23947d",
                "1cf387c012cd2d02f1923e589f86df4a4802427057dbc90f47b87f04d29d54bc",
                "58a6d6801ae771e632351013ffe8e53628287bf5310e469c8c48573669011ef0",
                "d3cec99112255db9bf4963f7798562b6a36f1bd0b2016918629e007d474deb70",
                "dd29442deca69f52c50006b831cb216edf78a7da33748f0a80ff19f2ebe57ecd",
                "305238273bb0fac2a73b43256e38d1515fdf61ec1d30ef161446c3588b93a97b",
                "ec23cef03131da4f8bc0caa14b0e4719b614adc7bcc1f82e3c19a3f7577a733e"};
}

TEST(Capture, GoldenScenarioMatchesIndependentFigures) {
  const std::string text = fixture("golden_book.json");
  auto book = ParseBook(text);
  ASSERT_THAT(book, IsOk());
  EXPECT_EQ(book->id, 42u);
  // Payouts are integers in hundredths of the stake, so 250 stands for 2.5 times the stake.
  EXPECT_EQ(book->payoutX100, 250);
  // The name and one action hold <, > and &, which some JSON writers escape. The byte comparison
  // further down therefore also pins how writeRecord renders them.
  const Profile profile{
      "phone <portrait>", 390, 844, "EUR", "de-DE", true, std::vector<std::string>{"spin", "tap&hold"}};
  // The selection's "42" has to name the same book as the parsed id 42, or Capture would refuse
  // the round.
  auto s = Capture(goldenInputs(), Selection{"base", "turbo", "42", "100"}, profile, *book);
  ASSERT_THAT(s, IsOk());

  EXPECT_EQ(s->bookSha256, "096639c23d3accd9637af7d1375aa0f4187c8a2ccb4f1ad4dcfb76f6596378bc");
  EXPECT_EQ(s->eventsSha256, "c67b8ea126245dfe2a93fcffb5c6b12b5cdb44fd39053a70e92a9bc1699a714a");
  // The event list is optional, so its presence and then its size are asserted before the elements
  // are dereferenced.
  ASSERT_TRUE(s->events);
  ASSERT_EQ(s->events->size(), 2u);
  EXPECT_EQ((*s->events)[0], (Event{0, "reveal", "d07430ebaea46d301fcb920b56a0033912628d289f8e0d0f9e5aec97e8a52701"}));
  EXPECT_EQ((*s->events)[1],
            (Event{1, "finalWin", "bc588c5e81e68dc8e72aa59910e1049c388614ee5ed2d58611450f7ea25ac37a"}));
  // The scenario keeps the payout as decimal text, while the book holds it as the integer 250.
  EXPECT_EQ(s->payoutX100, "250");
  EXPECT_EQ(s->sha256, "bcbcdbfb36098ca3e798c917557bc140dfa7581de7c6efd87569f439fde18825");
  EXPECT_EQ(InputsDigest(goldenInputs()).value(), "c99e881d63984f52114014a05934441d49f1e669fc14aee15c1e2131fba820c1");

  // The canonical texts themselves, byte for byte.
  EXPECT_EQ(json::writeRecord(goldenInputs(), json::AbsentList::Null), fixture("golden_inputs.canonical.json"));
  // A digest cannot cover itself, so the stored canonical scenario text has an empty sha256. The
  // copy is cleared before it is written for comparison.
  Scenario unsealed = *s;
  unsealed.sha256.clear();
  EXPECT_EQ(json::writeRecord(unsealed, json::AbsentList::Null), fixture("golden_scenario.canonical.json"));
  EXPECT_TRUE(hasReason(Validate(*s), ""));
}

// Rows break several arguments at once to show the order of checks: inputs, selection, profile,
// book text, and last the match between selection, book record and book bytes. A row's reason is
// that of the earliest broken step.
TEST(Capture, Reasons) {
  const std::string text = roundfixture::bookText(3);
  const library::Book book = ParseBook(text).value();
  const Inputs in = roundfixture::sampleInputs();
  const Selection sel = roundfixture::sampleSelection();
  const Profile prof = roundfixture::sampleProfile();
  struct Case {
    const char* name;
    Inputs inputs;
    Selection selection;
    Profile profile;
    library::Book book;
    const char* reason;
  };
  Inputs badInputs = in;
  badInputs.mathSha256 = "m";
  Selection otherBook = sel;
  // "18" is well formed and passes the selection rules, so it fails only when compared with the
  // book's id 17.
  otherBook.bookId = "18";
  Selection padded = sel;
  // "017" has the value 17, but a leading zero is not canonical. Accepting it would give one book
  // two spellings and so two scenario digests.
  padded.bookId = "017";
  Profile badProfile = prof;
  badProfile.height = 0;
  library::Book wrongId = book;
  // Only the parsed field changes and the raw text still says 17. Capture must compare the record
  // with its bytes instead of relying on the field.
  wrongId.id = 18;
  library::Book wrongPayout = book;
  wrongPayout.payoutX100 = 151;
  // Id and payout agree with the text here, so the refusal can come only from the single event
  // being a reveal and not a finalWin.
  library::Book notFinal{17, 150, R"({"id":17,"payoutMultiplier":150,"events":[{"index":0,"type":"reveal"}]})"};
  library::Book notJson{17, 150, "{"};
  const Case cases[] = {
      {"valid", in, sel, prof, book, ""},
      {"inputs first", badInputs, otherBook, badProfile, notJson, "every input requires a lowercase SHA-256"},
      {"selection second", in, padded, badProfile, notJson, "canonical integer required"},
      {"profile third", in, sel, badProfile, notJson, "browser profile limits"},
      {"book bytes", in, sel, prof, notJson, "malformed JSON close"},
      {"book events", in, sel, prof, notFinal, "last event must be finalWin"},
      {"selection names another book", in, otherBook, prof, book, "book identity or payout metadata differs"},
      {"record id differs from bytes", in, sel, prof, wrongId, "book identity or payout metadata differs"},
      {"record payout differs from bytes", in, sel, prof, wrongPayout, "book identity or payout metadata differs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(hasReason(Capture(c.inputs, c.selection, c.profile, c.book), c.reason));
  }
}

// After comparing two captures, the test recomputes each stored digest from its source. The book
// digest covers the whole raw text, the events digest only the raw events part.
TEST(Capture, DeterministicAndSelfConsistent) {
  const library::Book book = ParseBook(roundfixture::bookText(5)).value();
  auto a = Capture(roundfixture::sampleInputs(), roundfixture::sampleSelection(), roundfixture::sampleProfile(), book);
  auto b = Capture(roundfixture::sampleInputs(), roundfixture::sampleSelection(), roundfixture::sampleProfile(), book);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(json::writeRecord(*a, json::AbsentList::Null), json::writeRecord(*b, json::AbsentList::Null));
  EXPECT_EQ(a->sha256, scenarioDigest(*a));
  EXPECT_EQ(a->schema, 1);
  EXPECT_EQ(a->bookSha256, digest(book.raw));
  EXPECT_EQ(a->eventsSha256, digest(inspectEvents(book).value().raw));
  EXPECT_EQ(a->events, inspectEvents(book).value().summaries);
}

TEST(Capture, ActionsAreAlwaysPresent) {
  const library::Book book = ParseBook(roundfixture::bookText(2)).value();
  Profile none = roundfixture::sampleProfile();
  // Capture turns an absent list into an empty one, so the record reads "actions":[] and not null.
  // The two spellings hash differently, which is why the form is settled at capture.
  none.actions.reset();
  auto s = Capture(roundfixture::sampleInputs(), roundfixture::sampleSelection(), none, book);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->profile.actions.has_value());
  EXPECT_TRUE(s->profile.actions->empty());
  EXPECT_NE(json::writeRecord(*s, json::AbsentList::Null).find(R"("actions":[])"), std::string::npos);

  Profile ordered = roundfixture::sampleProfile();
  // This order is not alphabetical, so the test would notice if Capture sorted the actions.
  ordered.actions = std::vector<std::string>{"turbo", "spin", "autoplay"};
  auto t = Capture(roundfixture::sampleInputs(), roundfixture::sampleSelection(), ordered, book);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->profile.actions, ordered.actions);
}

TEST(Capture, BytesOutsideEventsMoveOnlyTheBookDigest) {
  const std::string text = roundfixture::bookText(3);
  std::string spaced = text;
  // The blank goes before a comma between top-level members. The JSON value stays the same, but
  // the raw text grows by one byte outside the events.
  spaced.insert(spaced.find(",\"payoutMultiplier\""), " ");
  auto cap = [](const std::string& t) {
    return Capture(roundfixture::sampleInputs(), roundfixture::sampleSelection(), roundfixture::sampleProfile(),
                   ParseBook(t).value())
        .value();
  };
  const Scenario a = cap(text);
  const Scenario b = cap(spaced);
  EXPECT_NE(a.bookSha256, b.bookSha256);
  EXPECT_EQ(a.eventsSha256, b.eventsSha256);
  EXPECT_EQ(a.events, b.events);
  // The scenario digest moves as well, because the book digest is one of the members it covers.
  EXPECT_NE(a.sha256, b.sha256);
}

}  // namespace
