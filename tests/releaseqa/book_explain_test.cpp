// The explaining pass over books: it agrees with the strict reading on what
// is refused, and names every member that breaks a rule.
#include "releaseqa/book_explain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "releaseqa/book_reading.hpp"
#include "support/book_cases.hpp"
#include "support/round_fixture.hpp"

namespace {

using bookcases::withEvents;
using releaseqa::explainBook;
using Sentences = std::vector<std::string>;

// It starts with a blank because a test appends it straight after the echoed value, as in member
// "id": "17" followed by this text. The bound is 2^63 - 1, the largest signed 64-bit integer.
const std::string kInteger =
    " is not an unsigned integer in canonical decimal text (digits only: no sign, fraction, exponent, quotes or "
    "leading zero; at most 9223372036854775807)";
// One leading letter or digit plus up to 127 further characters, so a type holds 1 to 128. It also
// starts with a blank, to follow the echoed value.
const std::string kPattern = " does not match ^[A-Za-z0-9][A-Za-z0-9_.:-]{0,127}$";

// Sentences exactly when the strict reading refuses, on every book of its
// reasons table.
TEST(ExplainBook, AgreesWithTheStrictReading) {
  // Only the verdict is compared here, not the wording: the explaining pass has its own sentences,
  // and the table holds the reasons of the strict reading.
  for (const auto& c : bookcases::reasonCases()) {
    SCOPED_TRACE(c.name);
    const auto sentences = explainBook(c.text);
    // The first sentence is printed when the two disagree. The empty check in front of it matters,
    // since front() on an empty vector is undefined.
    EXPECT_EQ(sentences.empty(), releaseqa::ParseBook(c.text).has_value())
        << (sentences.empty() ? std::string() : sentences.front());
  }
  EXPECT_EQ(explainBook(roundfixture::bookText(6)), Sentences{});
}

// Sentences come in a fixed order: id, payoutMultiplier, then the events by position, and within
// one event index, type, amount. A fault does not stop the pass, so the first case gives five
// sentences from one book. Its last event, of type "a b", gets the pattern sentence and no second
// one about having to be "finalWin".
TEST(ExplainBook, NamesEveryMemberThatBreaksARule) {
  struct Case {
    const char* name;
    std::string text;
    Sentences sentences;
  };
  const Case cases[] = {
      {"every fault of one book",
       R"({"id":"17","payoutMultiplier":150,"events":[{"index":1,"type":"reveal"},{"index":1,"type":"finalWin","amount":151},{"index":2,"type":"a b"}]})",
       {R"(member "id": "17")" + kInteger, R"(member "events[0].index": 1 is not its position 0)",
        R"(member "events[1].type": "finalWin" on event 1 of 3 (0 to 2): only the last event may be "finalWin")",
        R"(member "events[1].amount": 151 differs from payoutMultiplier 150)",
        R"(member "events[2].type": "a b")" + kPattern}},
      {"members absent",
       R"({"events":[{}]})",
       {R"(member "id": absent; required: the book's identifier, an unsigned integer)",
        R"(member "payoutMultiplier": absent; required: the round's payout in hundredths of the stake, an unsigned integer)",
        R"(member "events[0].index": absent; required: its position 0)",
        R"(member "events[0].type": absent; required: a string matching ^[A-Za-z0-9][A-Za-z0-9_.:-]{0,127}$)"}},
      {"names in another case",
       R"({"ID":17,"PayoutMultiplier":150,"Events":[]})",
       {R"(member "id": absent; required: the book's identifier, an unsigned integer (member names match exactly: "ID" is not "id"))",
        R"(member "payoutMultiplier": absent; required: the round's payout in hundredths of the stake, an unsigned integer (member names match exactly: "PayoutMultiplier" is not "payoutMultiplier"))",
        R"(member "events": absent; required: an array of 1 to 4096 events (member names match exactly: "Events" is not "events"))"}},
      {"events written with an escape",
       R"({"id":17,"payoutMultiplier":150,"\u0065vents":[]})",
       {R"(member "events": absent; required: an array of 1 to 4096 events (a member written "events" with escapes is not seen: write it plainly))"}},
      {"payout in units, amount quoted",
       withEvents(R"([{"index":0,"type":"finalWin","amount":"1.5"}])", "1.5"),
       {R"(member "payoutMultiplier": 1.5)" + kInteger, R"(member "events[0].amount": "1.5")" + kInteger}},
      {"amount absent",
       withEvents(R"([{"index":0,"type":"finalWin"}])"),
       {R"(member "events[0].amount": absent; required: on the "finalWin" event, the round's payout (payoutMultiplier, 150))"}},
      {"last not finalWin, type not a string",
       withEvents(R"([{"index":0,"type":5},{"index":1,"type":"reveal"}])"),
       {R"(member "events[0].type": 5 is a number, not a string)",
        R"(member "events[1].type": "reveal": the last event must be "finalWin")"}},
      {"element not an object",
       withEvents(R"([[1],{"index":1,"type":"finalWin","amount":150}])"),
       {R"(member "events[0]": [1] is an array, not an event object)"}},
      {"events not an array",
       withEvents(R"({"a":1})"),
       {R"(member "events": {"a":1} is an object, not an array of 1 to 4096 events)"}},
      {"events empty", withEvents("[ ]"), {R"(member "events": [] is empty; a round has 1 to 4096 events)"}},
      {"4097 events", withEvents(bookcases::manyEvents(4097)), {R"(member "events": 4097 events, more than 4096)"}},
      {"not JSON",
       "{\"id\":17,\n \"payoutMultiplier\":01}",
       {"book: byte 31 (line 2, column 22): duplicate or malformed JSON key"}},
      {"not an object", " [1]", {"book: the text is an array, not a JSON object"}},
      {"empty", "", {"book: empty; a book is 1 to 4194304 bytes of JSON"}},
      {"too large", std::string(releaseqa::MaxBookBytes + 1, ' '), {"book: 4194305 bytes, more than 4194304"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole vectors fixes the wording, the order and the number of sentences, so an
    // extra sentence fails as surely as a missing one.
    EXPECT_EQ(explainBook(c.text), c.sentences);
  }
}

// The cap applies to sentences, with one closing line that counts those left out. Here 150 faults
// end in "50 more", so 100 are spelled out and the result has 101 entries.
TEST(ExplainBook, ManyFaultsAreCapped) {
  std::string events = "[";
  // No position from 0 to 149 equals 9999, and "t" is a valid type, so each of these events adds
  // exactly one sentence.
  for (int i = 0; i < 150; ++i) events += R"({"index":9999,"type":"t"},)";
  // The closing event is correct at position 150, and its amount equals the default payout of
  // withEvents. It adds no sentence, which keeps the count at 150.
  events += R"({"index":150,"type":"finalWin","amount":150}])";
  const auto sentences = explainBook(withEvents(events));
  // This has to be an ASSERT, because front() and back() below need a vector that is not empty.
  ASSERT_EQ(sentences.size(), releaseqa::MaxBookProblems + 1);
  EXPECT_EQ(sentences.front(), R"(member "events[0].index": 9999 is not its position 0)");
  EXPECT_EQ(sentences.back(), "... and 50 more");
}

}  // namespace
