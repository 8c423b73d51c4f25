#include <gtest/gtest.h>

#include <string>

#include "releaseqa/book_reading.hpp"
#include "releaseqa/reason.hpp"
#include "support/result_matchers.hpp"
#include "support/round_fixture.hpp"

using resultmatchers::IsOk;

namespace {

using releaseqa::ParseBook;
using releaseqa_test::hasReason;

std::string withEvents(const std::string& events, const std::string& payout = "150") {
  return R"({"id":17,"payoutMultiplier":)" + payout + R"(,"events":)" + events + "}";
}

const std::string kFinal = R"({"index":0,"type":"finalWin","amount":150})";

std::string manyEvents(std::size_t n) {
  std::string out = "[";
  for (std::size_t i = 0; i + 1 < n; ++i) out += R"({"index":)" + std::to_string(i) + R"(,"type":"t"},)";
  out += R"({"index":)" + std::to_string(n - 1) + R"(,"type":"finalWin","amount":150}])";
  return out;
}

TEST(ParseBook, Reasons) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  const std::string type128 = "a" + std::string(127, 'b');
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = ParseBook(c.text);
    EXPECT_TRUE(hasReason(b, c.reason));
  }
}

TEST(ParseBook, GivesIdPayoutAndOwnCopy) {
  std::string text = roundfixture::bookText(3, 9223372036854775807ULL, 0);
  auto b = ParseBook(text);
  ASSERT_THAT(b, IsOk());
  EXPECT_EQ(b->id, 9223372036854775807ULL);
  EXPECT_EQ(b->payoutX100, 0);
  EXPECT_EQ(b->raw, text);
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
  EXPECT_GE(in->raw.data(), b->raw.data());
  EXPECT_LT(in->raw.data(), b->raw.data() + b->raw.size());
  ASSERT_EQ(in->summaries.size(), 2u);
  EXPECT_EQ(in->summaries[0], (releaseqa::Event{0, "reveal", releaseqa::digest(e0)}));
  EXPECT_EQ(in->summaries[1], (releaseqa::Event{1, "finalWin", releaseqa::digest(e1)}));

  // Spacing inside an event changes that event's digest only.
  const std::string spaced =
      withEvents("[\n  " + e0 + " ,\n  " + R"({"index":1, "type":"finalWin","amount":150})" + "\n]");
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
