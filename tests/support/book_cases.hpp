/*
 * Builds book texts and pairs each with the reason the strict reading must give. Small helpers
 * assemble the JSON by joining strings, without checking it, so that broken books are as easy to
 * write as good ones. reasonCases puts them together into a fresh table on each call, and its
 * callers loop over the rows, using the name as a label, the text as input and the reason as the
 * expected result. Functions and the constant are inline because several programs' sources include
 * this header.
 */
#pragma once
// The reasons table of the strict book reading: each case a text and the
// reason ParseBook gives for it (empty when it accepts). The strict reading's
// own test, the explaining pass and the JSON Schema's agreement test all
// walk this one table.
#include <string>
#include <vector>

#include "releaseqa/book_reading.hpp"

namespace bookcases {

// Both arguments are pasted in as raw JSON text. That lets a caller pass a payout spelled "1.5e2"
// or events that are no array at all. withEvents("[]") gives
// {"id":17,"payoutMultiplier":150,"events":[]}. The key order is fixed, and one row relies on the
// opening brace being the first character when it inserts a second id at position 1.
inline std::string withEvents(const std::string& events, const std::string& payout = "150") {
  return R"({"id":17,"payoutMultiplier":)" + payout + R"(,"events":)" + events + "}";
}

// Valid only as the sole event of a book: its index is 0, and its amount of 150 matches the
// default payout of withEvents. Changing either number breaks the rows meant to be accepted.
inline const std::string kFinal = R"({"index":0,"type":"finalWin","amount":150})";

// Gives n - 1 plain events and a closing finalWin, with indexes that match their positions. For n
// = 2 that is index 0 of type "t", then index 1 of type "finalWin" with amount 150. n must be at
// least 1, because the last index is n - 1 in unsigned arithmetic.
inline std::string manyEvents(std::size_t n) {
  std::string out = "[";
  // Written as i + 1 < n to leave the last position to the finalWin event below; for n = 1 the
  // loop does not run.
  for (std::size_t i = 0; i + 1 < n; ++i) out += R"({"index":)" + std::to_string(i) + R"(,"type":"t"},)";
  out += R"({"index":)" + std::to_string(n - 1) + R"(,"type":"finalWin","amount":150}])";
  return out;
}

// One row of the table. The name is more than a label: a test of the one-pass reading looks rows
// up by it, so names should stay unique and be changed in both places.
struct ReasonCase {
  const char* name;
  // A std::string because many rows are built at run time, such as the one of MaxBookBytes + 1
  // blanks.
  std::string text;
  // Holds the part after the "invalid release QA artifact: " prefix, which hasReason puts back
  // before it compares. An accepted book has "" here and not a null pointer, since readers turn
  // this into a string_view.
  const char* reason;  // empty when the book is accepted
};

// `levels` arrays, one inside the other.
inline std::string nested(int levels) {
  // nested(2) gives "[[]]". The count must not be negative, as the cast would turn it into a huge
  // length.
  return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
}

// The rows also fix which fault is reported when a book has several. Faults of the JSON text come
// before those of members: 017 as an id is malformed JSON, not a bad id. The id comes before the
// payout, and both before the events. The number of events is judged before their content: "[5,"
// joined to 4097 events makes 4098 elements, and the reason is the count, although the first
// element is no object. Among the elements, the earliest faulty one decides.
inline std::vector<ReasonCase> reasonCases() {
  using Case = ReasonCase;
  // 1 + 127 = 128 characters, the longest type allowed. The row "type of 129" adds an x to go one
  // over.
  const std::string type128 = "a" + std::string(127, 'b');
  // Limits are tested in pairs. The nested arrays sit in an event object, in the events array, in
  // the book object: 62 of them put the innermost 64 levels below the book object, which passes,
  // and 63 put it at 65, which is refused. Numbers are judged by spelling, so 1.5e2 is refused as
  // a payout although it equals 150. The kind of literal matters too: in R"(...)" a backslash
  // reaches the JSON as written, while an ordinary literal turns \t or \xFF into the raw byte the
  // row needs.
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
      // Number spellings that a reading of numbers as doubles cannot tell
      // apart, in books complete otherwise.
      {"id fraction, complete book", R"({"id":17.0,"payoutMultiplier":150,"events":[)" + kFinal + "]}", "book ID"},
      {"payout exponent, complete book", withEvents(R"([{"index":0,"type":"finalWin","amount":150}])", "1.5e2"),
       "book payout"},
      {"id above range, complete book",
       R"({"id":9223372036854775808,"payoutMultiplier":150,"events":[)" + kFinal + "]}", "book ID"},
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
  // The rows are copied into the vector, so their texts outlive the local array. The names and
  // reasons are pointers to string literals, which last for the whole program.
  return {std::begin(cases), std::end(cases)};
}

}  // namespace bookcases
