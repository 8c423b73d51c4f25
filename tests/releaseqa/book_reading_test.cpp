/*
 * Checks the strict reading of books, the slices and digests taken of their events, and that the
 * shortcut and the full reading give the same results. The shared reasons table goes through
 * ParseBook, then again, together with a set of ordinary books, through readBook and readBookFully
 * in three summary modes. Calling the one-pass reading directly shows which books it takes without
 * help. The last test hands inspectEvents records that never passed ParseBook, so it has to find
 * the faults itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "releaseqa/book_reading.hpp"
#include "releaseqa/quick_book_reading.hpp"
#include "releaseqa/reason.hpp"
#include "support/book_cases.hpp"
#include "support/result_matchers.hpp"
#include "support/round_fixture.hpp"

using resultmatchers::IsOk;

namespace {

using bookcases::kFinal;
using bookcases::manyEvents;
using bookcases::reasonCases;
using bookcases::withEvents;
using releaseqa::ParseBook;
using releaseqa_test::hasReason;

// For an empty reason hasReason wants success. Otherwise it wants the exact text behind the common
// prefix and an error that is ErrInvalid.
TEST(ParseBook, Reasons) {
  for (const auto& c : reasonCases()) {
    SCOPED_TRACE(c.name);
    auto b = ParseBook(c.text);
    EXPECT_TRUE(hasReason(b, c.reason));
  }
}

// Ordinary books, which the one-pass reading must take on its own: a
// library's speed rests on it.
std::vector<std::pair<const char*, std::string>> ordinaryBooks() {
  // Sixty arrays around a 1. In the book they sit inside the book object, the events array and an
  // event object, so the innermost array lies 62 levels below the book object, within the limit of
  // 64 that the reasons table tests.
  std::string deep = "1";
  for (int i = 0; i < 60; ++i) deep = "[" + deep + "]";
  // Each book has a shape that must not push the one-pass reading off its path. With the payout
  // after the events, for example, the amount of 150 is met before the value it must equal, so the
  // comparison cannot be made on the spot. The last two rows sit on limits: 4096 events, and the
  // id 2^63 - 1.
  return {
      {"fixture round", roundfixture::bookText(6)},
      {"compact slot round",
       R"({"id":5,"payoutMultiplier":350,"events":[{"index":0,"type":"reveal","board":[[{"name":"H1"},{"name":"S"}]],)"
       R"("gameType":"basegame","anticipation":[0,0,1]},{"index":1,"type":"winInfo","totalWin":350,"wins":[{"symbol":)"
       R"("L2","kind":3,"win":350,"positions":[{"reel":0,"row":1}],"meta":{"lineIndex":4,"multiplier":1}}]},)"
       R"({"index":2,"type":"finalWin","amount":350}]})"},
      {"payout after the events",
       R"({"events":[{"index":0,"type":"finalWin","amount":150}],"id":17,"payoutMultiplier":150})"},
      {"blanks everywhere",
       "\n{ \"id\" : 17 ,\n \"payoutMultiplier\" : 150 , \"events\" : [ { \"index\" : 0 , "
       "\"type\" : \"finalWin\" , \"amount\" : 150 } ] }\r\n"},
      {"every kind of value",
       withEvents(R"([{"index":0,"type":"a.b:c-d_e","n":[-0,0.5,-1.25e+3,2E-2,1e9],"t":true,"f":false,"z":null,)"
                  R"("s":"tab\tquote\" \u00e9 \ud83d\ude00","u":"été 😀","o":{},"a":[],"deep":)" +
                  deep + R"(},{"index":1,"type":"finalWin","amount":150}])")},
      {"4096 events", withEvents(manyEvents(4096))},
      {"largest id and zero payout", roundfixture::bookText(3, 9223372036854775807ULL, 0)},
  };
}

// The one-pass reading and the full one give the same books and the same
// refusals, whichever summaries are asked for.
TEST(BookReading, ShortcutAgreesWithTheFullReading) {
  using releaseqa::EventSummaries;
  // The texts are kept in one vector so that both readings get the same buffer, which the pointer
  // comparison below relies on.
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& c : reasonCases()) texts.emplace_back(c.name, c.text);
  for (const auto& [name, text] : ordinaryBooks()) texts.emplace_back(name, text);
  for (const auto& [name, text] : texts) {
    for (const auto mode : {EventSummaries::Skip, EventSummaries::Types, EventSummaries::Collect}) {
      SCOPED_TRACE(name + " in mode " + std::to_string(static_cast<int>(mode)));
      auto quick = releaseqa::readBook(text, mode);
      auto full = releaseqa::detail::readBookFully(text, mode);
      // Stops the test on a mismatch, since the lines below take the value or the error of both
      // results on the strength of this check.
      ASSERT_EQ(quick.has_value(), full.has_value());
      if (!quick) {
        EXPECT_EQ(quick.error().text(), full.error().text());
        continue;
      }
      EXPECT_EQ(quick->id, full->id);
      EXPECT_EQ(quick->payoutX100, full->payoutX100);
      // Equal addresses and sizes mean that both readings cut the same slice out of the caller's
      // text, which is stricter than equal bytes.
      EXPECT_EQ(quick->events.raw.data(), full->events.raw.data());
      EXPECT_EQ(quick->events.raw.size(), full->events.raw.size());
      EXPECT_EQ(quick->events.summaries, full->events.summaries);
    }
  }
  for (const auto& [name, text] : ordinaryBooks()) {
    SCOPED_TRACE(name);
    // The comparison above cannot tell which reading answered for readBook, so the one-pass
    // reading is called on its own here.
    EXPECT_TRUE(releaseqa::detail::quickReadBook(text, EventSummaries::Types).has_value());
  }
  // Escaped names are decoded by the full reading alone.
  for (const char* name : {"id written with an escape", "escaped finalWin", "escaped member names"}) {
    SCOPED_TRACE(name);
    for (const auto& c : reasonCases()) {
      // Rows are found by name, so the three names above must stay spelled as in the table. The
      // string_view makes this a comparison of characters, not of pointers.
      if (std::string_view(c.name) == name) {
        // The table lists these three books as accepted, so no value here means that the shortcut
        // passes the book on, not that the book is bad.
        EXPECT_FALSE(releaseqa::detail::quickReadBook(c.text, EventSummaries::Types));
      }
    }
  }
}

TEST(ParseBook, GivesIdPayoutAndOwnCopy) {
  std::string text = roundfixture::bookText(3, 9223372036854775807ULL, 0);
  auto b = ParseBook(text);
  ASSERT_THAT(b, IsOk());
  EXPECT_EQ(b->id, 9223372036854775807ULL);
  EXPECT_EQ(b->payoutX100, 0);
  EXPECT_EQ(b->raw, text);
  // Equal bytes at another address: the book holds its own copy and does not depend on the
  // caller's text.
  EXPECT_NE(b->raw.data(), text.data());
}

TEST(InspectEvents, SummariesCoverExactBytes) {
  const std::string e0 = "{ \"index\":0,\n  \"type\":\"re\\u0076eal\", \"extra\":{\"type\":\"x\"} }";
  const std::string e1 = R"({"index":1,"type":"finalWin","amount":150})";
  const std::string events = "[\n  " + e0 + " ,\n  " + e1 + "\n]";
  const std::string text = withEvents(events);
  auto b = ParseBook(text);
  ASSERT_THAT(b, IsOk());
  auto in = releaseqa::inspectEvents(*b);
  ASSERT_THAT(in, IsOk());
  EXPECT_EQ(in->raw, events);
  // The slice lies inside the book's own buffer, so the book must outlive the result for raw to
  // stay valid.
  EXPECT_GE(in->raw.data(), b->raw.data());
  EXPECT_LT(in->raw.data(), b->raw.data() + b->raw.size());
  ASSERT_EQ(in->summaries.size(), 2u);
  EXPECT_EQ(in->summaries[0], (releaseqa::Event{0, "reveal", releaseqa::digest(e0)}));
  EXPECT_EQ(in->summaries[1], (releaseqa::Event{1, "finalWin", releaseqa::digest(e1)}));

  // Spacing inside an event changes that event's digest only.
  const std::string spaced =
      withEvents("[\n  " + e0 + " ,\n  " + R"({"index":1, "type":"finalWin","amount":150})" + "\n]");
  // The book is a temporary that ends with this statement, so only the summaries of the result are
  // read afterwards, not its raw slice.
  auto other = releaseqa::inspectEvents(ParseBook(spaced).value());
  ASSERT_TRUE(other);
  EXPECT_EQ(other->summaries[0].sha256, in->summaries[0].sha256);
  EXPECT_NE(other->summaries[1].sha256, in->summaries[1].sha256);
}

// Without an array to cut out, the reason is "book events unavailable"; an array that is found but
// is not valid JSON gets the array reason instead. In the payout case the text says 150 throughout
// and the record says 151, so the refusal shows that the amount is compared with the record's
// field, not with the payoutMultiplier in raw.
TEST(InspectEvents, BooksMadeByHand) {
  struct Case {
    const char* name;
    library::Book book;
    const char* reason;
  };
  const Case cases[] = {
      {"no events", {17, 150, R"({"id":17})"}, "book events unavailable"},
      {"not an object", {17, 150, "[]"}, "book events unavailable"},
      {"truncated", {17, 150, R"({"events":[{"index":0)"}, "book events unavailable"},
      {"array that is not JSON", {17, 150, R"({"events":[{"index":0,}]})"}, "bounded nonempty event array required"},
      {"payout taken from the record",
       {17, 151, withEvents("[" + kFinal + "]")},
       "terminal finalWin differs from payout"},
      {"good", {17, 150, withEvents("[" + kFinal + "]")}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(hasReason(releaseqa::inspectEvents(c.book), c.reason));
  }
}

}  // namespace
