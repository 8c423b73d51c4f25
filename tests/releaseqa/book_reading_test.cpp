/*
 * Checks how the text of a book becomes an id, a payout and a list of event summaries, and which
 * reason is given when it cannot. One table of faulty and accepted books drives both ParseBook()
 * and a comparison of readBook() with readBookFully(), so that the two readings cannot drift
 * apart. A second table holds plain books that quickReadBook() has to accept by itself. The last
 * tests look at inspectEvents(), which works on a finished book and gives the bytes of the events
 * array and a digest for each event.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "releaseqa/book_reading.hpp"
#include "releaseqa/quick_book_reading.hpp"
#include "releaseqa/reason.hpp"
#include "support/result_matchers.hpp"
#include "support/round_fixture.hpp"

using resultmatchers::IsOk;

namespace {

using releaseqa::ParseBook;
using releaseqa_test::hasReason;

// The events go in as unparsed text, so a case can pass null, an object or broken JSON. The
// default payout equals the amount in kFinal, so the two agree unless a case changes one.
std::string withEvents(const std::string& events, const std::string& payout = "150") {
  return R"({"id":17,"payoutMultiplier":)" + payout + R"(,"events":)" + events + "}";
}

// Its index is 0 and a finalWin must come last, so it is valid only as the sole element of an
// array.
const std::string kFinal = R"({"index":0,"type":"finalWin","amount":150})";

// n must be at least 1, since the last index is n - 1 in unsigned arithmetic. manyEvents(2) gives
// an event 0 of type "t" and a finalWin with index 1.
std::string manyEvents(std::size_t n) {
  std::string out = "[";
  for (std::size_t i = 0; i + 1 < n; ++i) out += R"({"index":)" + std::to_string(i) + R"(,"type":"t"},)";
  out += R"({"index":)" + std::to_string(n - 1) + R"(,"type":"finalWin","amount":150}])";
  return out;
}

struct ReasonCase {
  const char* name;
  std::string text;
  const char* reason;  // empty when the book is accepted
};

// `levels` arrays, one inside the other.
std::string nested(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
}

// The reasons show the order of the checks: size, JSON structure, id, payout, presence of the
// events, their number, and then the events one by one. A book with several faults gets the reason
// of the first check it fails. Another test picks cases by name, so a renamed case has to be
// renamed there too.
std::vector<ReasonCase> reasonCases() {
  using Case = ReasonCase;
  // 1 + 127 = 128 characters is the longest type accepted; the case that adds an x to it has 129.
  const std::string type128 = "a" + std::string(127, 'b');
  // In the nesting cases the book is at depth 0, the events array at 1 and the event at 2, so 62
  // arrays end at depth 64 and 63 at depth 65. Putting "[5," before manyEvents(4097) makes 4098
  // elements, refused for their number and not for the 5. The name "events" counts only when
  // spelled without escapes, unlike "id".
  const Case cases[] = {
      {"minimal", withEvents("[" + kFinal + "]"), ""},
      {"empty", "", "book size"},
      {"over 4 MiB", std::string(releaseqa::MaxBookBytes + 1, ' '), "book size"},
      {"not JSON", "{", "malformed JSON close"},
      {"duplicate member", R"({"id":1,"id":2})", "duplicate or malformed JSON key"},
      {"invalid UTF-8", "{\"x\":\"\xFF\"}", "JSON must preserve valid UTF-8 bytes"},
      {"null", "null", "book object required"},
      {"array", "[]", "book object required"},
      {"number", "5", "book object required"},
      {"string", "\"book\"", "book object required"},
      {"id quoted", R"({"id":"17","payoutMultiplier":0,"events":[]})", "book ID"},
      {"id fraction", R"({"id":17.0,"payoutMultiplier":0})", "book ID"},
      {"id negative", R"({"id":-1,"payoutMultiplier":0})", "book ID"},
      {"id exponent", R"({"id":1e2,"payoutMultiplier":0})", "book ID"},
      {"id missing", R"({"payoutMultiplier":0,"events":[]})", "book ID"},
      {"id in other case", R"({"ID":17,"payoutMultiplier":0})", "book ID"},
      {"id leading zero is not JSON", R"({"id":017})", "duplicate or malformed JSON key"},
      {"id written with an escape", R"({"\u0069d":17,"payoutMultiplier":150,"events":[)" + kFinal + "]}", ""},
      {"id before payout", R"({"id":null,"payoutMultiplier":null})", "book ID"},
      {"payout missing", R"({"id":17,"events":[]})", "book payout"},
      {"payout quoted", R"({"id":17,"payoutMultiplier":"150"})", "book payout"},
      {"payout above range", R"({"id":17,"payoutMultiplier":9223372036854775808})", "book payout"},
      {"payout zero", withEvents(R"([{"index":0,"type":"finalWin","amount":0}])", "0"), ""},
      {"no events member", R"({"id":17,"payoutMultiplier":0})", "book events unavailable"},
      {"escaped events name", R"({"id":17,"payoutMultiplier":150,"\u0065vents":[)" + kFinal + "]}",
       "book events unavailable"},
      {"events only nested", R"({"id":17,"payoutMultiplier":150,"meta":{"events":[)" + kFinal + "]}}",
       "book events unavailable"},
      {"events empty", withEvents("[]"), "bounded nonempty event array required"},
      {"events null", withEvents("null"), "bounded nonempty event array required"},
      {"events object", withEvents("{}"), "bounded nonempty event array required"},
      {"events number", withEvents("5 "), "bounded nonempty event array required"},
      {"4096 events", withEvents(manyEvents(4096)), ""},
      {"4097 events", withEvents(manyEvents(4097)), "bounded nonempty event array required"},
      {"count before element faults", withEvents("[5," + manyEvents(4097).substr(1)),
       "bounded nonempty event array required"},
      {"element not object", withEvents("[5]"), "event object required"},
      {"element null", withEvents("[null," + kFinal + "]"), "event object required"},
      {"element array", withEvents("[[]]"), "event object required"},
      {"first index 1", withEvents(R"([{"index":1,"type":"finalWin","amount":150}])"), "event index or type"},
      {"index quoted", withEvents(R"([{"index":"0","type":"finalWin","amount":150}])"), "event index or type"},
      {"index missing", withEvents(R"([{"type":"finalWin","amount":150}])"), "event index or type"},
      {"type missing", withEvents(R"([{"index":0,"amount":150}])"), "event index or type"},
      {"type numeric", withEvents(R"([{"index":0,"type":5}])"), "event index or type"},
      {"type null", withEvents(R"([{"index":0,"type":null}])"), "event index or type"},
      {"type with blank", withEvents(R"([{"index":0,"type":"a b"}])"), "event index or type"},
      {"type starts with underscore", withEvents(R"([{"index":0,"type":"_a"}])"), "event index or type"},
      {"type of 129", withEvents(R"([{"index":0,"type":")" + type128 + R"(x"}])"), "event index or type"},
      {"type of 128",
       withEvents(R"([{"index":0,"type":")" + type128 + R"("},)" + R"({"index":1,"type":"finalWin","amount":150}])"),
       ""},
      {"finalWin first of two",
       withEvents(R"([{"index":0,"type":"finalWin","amount":150},{"index":1,"type":"finalWin","amount":150}])"),
       "terminal finalWin differs from payout"},
      {"finalWin not last", withEvents(R"([{"index":0,"type":"finalWin","amount":150},{"index":1,"type":"x"}])"),
       "terminal finalWin differs from payout"},
      {"amount quoted", withEvents(R"([{"index":0,"type":"finalWin","amount":"150"}])"),
       "terminal finalWin differs from payout"},
      {"amount missing", withEvents(R"([{"index":0,"type":"finalWin"}])"), "terminal finalWin differs from payout"},
      {"amount differs", withEvents(R"([{"index":0,"type":"finalWin","amount":151}])"),
       "terminal finalWin differs from payout"},
      {"last not finalWin", withEvents(R"([{"index":0,"type":"reveal"}])"), "last event must be finalWin"},
      {"earliest element fault wins", withEvents(R"([{"index":0,"type":"_"},{"index":5}])"), "event index or type"},
      {"escaped finalWin", withEvents(R"([{"index":0,"type":"fin\u0061lWin","amount":150}])"), ""},
      {"escaped member names", withEvents(R"([{"\u0069ndex":0,"typ\u0065":"finalWin","\u0061mount":150}])"), ""},
      {"blanks everywhere",
       "\n{ \"id\" : 17 ,\n \"payoutMultiplier\" : 150 , \"events\" : [ { \"index\" : 0 , "
       "\"type\" : \"finalWin\" , \"amount\" : 150 } ] }\n",
       ""},
      // Faults of a book that is complete otherwise, which a reading that
      // looks only at the members it wants would miss.
      {"duplicate member of the book", withEvents("[" + kFinal + "]").insert(1, R"("id":17,)"),
       "duplicate or malformed JSON key"},
      {"duplicate member of an event", withEvents(R"([{"index":0,"type":"finalWin","amount":150,"amount":150}])"),
       "duplicate or malformed JSON key"},
      {"duplicate member deep in an event",
       withEvents(R"([{"index":0,"type":"finalWin","amount":150,"x":{"a":1,"b":{"a":1},"a":2}}])"),
       "duplicate or malformed JSON key"},
      {"one name at several depths",
       withEvents(R"([{"index":0,"type":"finalWin","amount":150,"x":{"amount":1,"y":{"amount":2}},"y":[{"x":1}]}])"),
       ""},
      {"nesting of 64 levels", withEvents(R"([{"index":0,"type":"finalWin","amount":150,"x":)" + nested(62) + "}]"),
       ""},
      {"nesting of 65 levels", withEvents(R"([{"index":0,"type":"finalWin","amount":150,"x":)" + nested(63) + "}]"),
       "JSON nesting exceeds 64 levels"},
      {"overlong UTF-8 in an event",
       withEvents("[{\"index\":0,\"type\":\"finalWin\",\"amount\":150,\"s\":\"\xC0\x80\"}]"),
       "JSON must preserve valid UTF-8 bytes"},
      {"letter after the book", withEvents("[" + kFinal + "]") + "\xC3\xA9", "trailing JSON data"},
      {"lone UTF-8 lead byte after the book", withEvents("[" + kFinal + "]") + "\xC3",
       "JSON must preserve valid UTF-8 bytes"},
      {"control byte in a string", withEvents("[{\"index\":0,\"type\":\"finalWin\",\"amount\":150,\"s\":\"a\tb\"}]"),
       "malformed JSON"},
      {"unknown escape", withEvents(R"([{"index":0,"type":"finalWin","amount":150,"s":"\x41"}])"), "malformed JSON"},
      {"short unicode escape", withEvents(R"([{"index":0,"type":"finalWin","amount":150,"s":"\u00e"}])"),
       "malformed JSON"},
      {"number without digits", withEvents(R"([{"index":0,"type":"finalWin","amount":150,"n":-}])"), "malformed JSON"},
      {"fraction without digits", withEvents(R"([{"index":0,"type":"finalWin","amount":150,"n":1.}])"),
       "malformed JSON"},
      {"trailing comma in an event", withEvents(R"([{"index":0,"type":"finalWin","amount":150,}])"),
       "duplicate or malformed JSON key"},
      {"trailing comma in the events", withEvents("[" + kFinal + ",]"), "malformed JSON"},
      {"text after the book", withEvents("[" + kFinal + "]") + " {}", "trailing JSON data"},
  };
  // The braces choose the iterator-range constructor, as a pointer does not convert to ReasonCase;
  // the vector holds copies because the array ends with this call.
  return {std::begin(cases), std::end(cases)};
}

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
  std::string deep = "1";
  // Makes 60 arrays around a 1. Inside an event, which is at depth 2, the innermost array is at
  // depth 62 and the 1 at 63, within the limit of 64.
  for (int i = 0; i < 60; ++i) deep = "[" + deep + "]";
  // The one-pass reading leaves escaped member names and event types to the full one, so such
  // books do not belong here. Escapes in other strings are fine, as the row with every kind of
  // value shows.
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
  using releaseqa::detail::Summaries;
  // Both tables are copied into strings held here, so each text stays in place while the pointers
  // that the two readings give into it are compared.
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& c : reasonCases()) texts.emplace_back(c.name, c.text);
  for (const auto& [name, text] : ordinaryBooks()) texts.emplace_back(name, text);
  for (const auto& [name, text] : texts) {
    for (const auto mode : {Summaries::Skip, Summaries::Types, Summaries::Collect}) {
      SCOPED_TRACE(name + " in mode " + std::to_string(static_cast<int>(mode)));
      auto quick = releaseqa::detail::readBook(text, mode);
      auto full = releaseqa::detail::readBookFully(text, mode);
      // This must hold before going on, because error() or the fields are then read from both
      // results.
      ASSERT_EQ(quick.has_value(), full.has_value());
      if (!quick) {
        EXPECT_EQ(quick.error().text(), full.error().text());
        continue;
      }
      EXPECT_EQ(quick->id, full->id);
      EXPECT_EQ(quick->payoutX100, full->payoutX100);
      // Equal addresses, not just equal text: both readings have to point at the same stretch of
      // the input.
      EXPECT_EQ(quick->events.raw.data(), full->events.raw.data());
      EXPECT_EQ(quick->events.raw.size(), full->events.raw.size());
      EXPECT_EQ(quick->events.summaries, full->events.summaries);
    }
  }
  for (const auto& [name, text] : ordinaryBooks()) {
    SCOPED_TRACE(name);
    // Agreement alone would also hold if readBook() took the full way every time, so the shortcut
    // is asked directly.
    EXPECT_TRUE(releaseqa::detail::quickReadBook(text, Summaries::Types).has_value());
  }
  // Escaped names are decoded by the full reading alone.
  for (const char* name : {"id written with an escape", "escaped finalWin", "escaped member names"}) {
    SCOPED_TRACE(name);
    for (const auto& c : reasonCases()) {
      // string_view compares the characters, where == on two const char* would compare addresses.
      // The name has to match an entry of reasonCases() for the check to run.
      if (std::string_view(c.name) == name) {
        // These three books are valid, so no result here means that the shortcut declines and
        // readBook() has to get its answer from the full reading.
        EXPECT_FALSE(releaseqa::detail::quickReadBook(c.text, Summaries::Types));
      }
    }
  }
}

TEST(ParseBook, GivesIdPayoutAndOwnCopy) {
  // The id is 2^63 - 1, which a double could not hold exactly, so a detour through floating point
  // would show.
  std::string text = roundfixture::bookText(3, 9223372036854775807ULL, 0);
  auto b = ParseBook(text);
  ASSERT_THAT(b, IsOk());
  EXPECT_EQ(b->id, 9223372036854775807ULL);
  EXPECT_EQ(b->payoutX100, 0);
  EXPECT_EQ(b->raw, text);
  // Different addresses show that the book holds its own text, so the caller's string may change
  // afterwards.
  EXPECT_NE(b->raw.data(), text.data());
}

TEST(InspectEvents, SummariesCoverExactBytes) {
  const std::string e0 = "{ \"index\":0,\n  \"type\":\"re\\u0076eal\", \"extra\":{\"type\":\"x\"} }";
  const std::string e1 = R"({"index":1,"type":"finalWin","amount":150})";
  // The blanks and the comma between the events belong to the array's raw text but to neither
  // event's digest.
  const std::string events = "[\n  " + e0 + " ,\n  " + e1 + "\n]";
  const std::string text = withEvents(events);
  auto b = ParseBook(text);
  ASSERT_THAT(b, IsOk());
  auto in = releaseqa::inspectEvents(*b);
  ASSERT_THAT(in, IsOk());
  EXPECT_EQ(in->raw, events);
  // The raw events are a view into the book's text, so the book has to outlive any use of them.
  EXPECT_GE(in->raw.data(), b->raw.data());
  EXPECT_LT(in->raw.data(), b->raw.data() + b->raw.size());
  ASSERT_EQ(in->summaries.size(), 2u);
  // The type is decoded, but the digest covers e0 as written, with its blanks, line break and
  // escape.
  EXPECT_EQ(in->summaries[0], (releaseqa::Event{0, "reveal", releaseqa::digest(e0)}));
  EXPECT_EQ(in->summaries[1], (releaseqa::Event{1, "finalWin", releaseqa::digest(e1)}));

  // Spacing inside an event changes that event's digest only.
  const std::string spaced =
      withEvents("[\n  " + e0 + " ,\n  " + R"({"index":1, "type":"finalWin","amount":150})" + "\n]");
  // The parsed book is a temporary that is gone after this statement, so only the summaries are
  // used from here on, not the raw view into it.
  auto other = releaseqa::inspectEvents(ParseBook(spaced).value());
  ASSERT_TRUE(other);
  EXPECT_EQ(other->summaries[0].sha256, in->summaries[0].sha256);
  EXPECT_NE(other->summaries[1].sha256, in->summaries[1].sha256);
}

TEST(InspectEvents, BooksMadeByHand) {
  struct Case {
    const char* name;
    library::Book book;
    const char* reason;
  };
  // These books skip ParseBook(), so inspectEvents() cannot count on valid text. Missing or
  // unclosed events are unavailable, whereas an array whose brackets close around broken content
  // gets the reason for the array. The final amount is compared with the payout field and not with
  // the text: an amount of 150 against a field of 151 is refused, though the text gives 150 in
  // both places.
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
