/*
 * Checks a scanner that cuts one top-level field out of a JSON object without building a tree, and
 * the wrapper that puts the book's id before the scanner's error. Tables pin first the error texts
 * and then the exact bytes returned, after which the primitives beneath are tested by the offsets
 * they give back. Those offsets count bytes from zero and point just past what was read, so one
 * result can serve as the start of the next scan. Finally scanString is held against a plain
 * byte-by-byte reading of many short strings.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "library/book.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::FailsWithText;
using resultmatchers::IsOk;

namespace {

using library::scanString;
using library::scanValue;
using library::skipSpace;
using library::topLevelField;

TEST(BookScanner, MessagesOnBareInputs) {
  struct Case {
    const char* name;
    std::string raw;
    std::string message;
  };
  // Positions in the messages are where the scan stood after skipping blanks. In {"a" 1} the key
  // ends at byte 4, the blank is skipped and the 1 stands at byte 5. When the text ends there
  // instead, 5 is simply its length.
  const Case cases[] = {
      {"blanks", "   ", "not a JSON object"},
      {"empty", "", "not a JSON object"},
      {"array", "[1]", "not a JSON object"},
      {"number key", "{1:2}", "expected a key at byte 1"},
      {"missing colon", R"({"a" 1})", "expected ':' after key at byte 5"},
      {"text ends after key", R"({"a" )", "expected ':' after key at byte 5"},
      {"unclosed object", R"({"a":1)", "truncated JSON object"},
      {"no events", R"({"a":1})", R"(no "events" field)"},
      {"unterminated string", R"({"events":"x)", "unterminated string"},
      {"unterminated name", R"({"even)", "unterminated string"},
      {"unterminated array", R"({"events":[1)", "unterminated array or object"},
      {"truncated value", R"({"events":)", "truncated value"},
      {"escape at the end", "{\"events\":\"x\\", "unterminated string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = topLevelField(c.raw, "events");
    EXPECT_THAT(r, FailsWithText(c.message));
  }
}

TEST(BookScanner, FindsExactBytes) {
  struct Case {
    const char* name;
    std::string raw;
    std::string want;
  };
  // A scalar has no closing mark of its own, so it runs up to the next comma or closing bracket
  // and keeps the blanks before it. Arrays and objects are followed by depth alone, which is why
  // [1} counts as closed, while brackets inside strings do not count.
  const Case cases[] = {
      {"array with inner blanks", "{\"events\" :\n [ 1 , {\"a\" : \"]\"} ]\n}", "[ 1 , {\"a\" : \"]\"} ]"},
      {"after other members", R"({"id":17,"meta":{"events":"no"},"events":[{"x":"\"}"}]})", R"([{"x":"\"}"}])"},
      {"first of two", R"({"events":[1],"events":[2]})", "[1]"},
      {"string value", R"({"events":"a\"b"})", R"("a\"b")"},
      {"scalar keeps trailing blanks", R"({"events":12  })", "12  "},
      {"stray commas tolerated", R"({,,"a":1,,"events":[]})", "[]"},
      {"brackets counted without kind", R"({"events":[1}})", "[1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = topLevelField(c.raw, "events");
    ASSERT_THAT(r, IsOk());
    EXPECT_EQ(*r, c.want);
    // A view into the given bytes, not a copy.
    EXPECT_GE(r->data(), c.raw.data());
    EXPECT_LE(r->data() + r->size(), c.raw.data() + c.raw.size());
  }
}

TEST(BookScanner, NamesAreNotDecoded) {
  // The raw literal holds the six characters of the escape, not the letter e. Names are compared
  // as written, so this key does not match.
  auto r = topLevelField(R"({"\u0065vents":[1]})", "events");
  EXPECT_THAT(r, FailsWithText(R"(no "events" field)"));
  // The name asked for is quoted and escaped in the message, so quotes and control bytes in it
  // stay readable.
  auto quoted = topLevelField("{}", "a\"b\n\x01");
  EXPECT_THAT(quoted, FailsWithText(R"(no "a\"b\n\x01" field)"));
}

TEST(BookScanner, Primitives) {
  EXPECT_EQ(skipSpace(" \t\r\nx", 0), 4u);
  EXPECT_EQ(skipSpace("   ", 1), 3u);
  // A start beyond the end comes back unchanged rather than being pulled back to the size.
  EXPECT_EQ(skipSpace("ab", 5), 5u);
  EXPECT_EQ(scanString(R"("a\"b" x)", 0).value(), 6u);
  EXPECT_EQ(scanString(R"(x"\\")", 1).value(), 5u);
  EXPECT_EQ(scanValue("true,", 0).value(), 4u);
  EXPECT_EQ(scanValue("-1.5e3 ]", 0).value(), 7u);
  // The closing brace that brings the depth back to zero is byte 9, so the result is 10 and the
  // tail is left unread.
  EXPECT_EQ(scanValue("{\"a\":[{}]} tail", 0).value(), 10u);
  EXPECT_EQ(scanValue("7", 0).value(), 1u);
  EXPECT_THAT(scanValue("x", 1), FailsWithText("truncated value"));
}

// Byte-by-byte reading of a string: a backslash skips itself and the next byte.
std::optional<std::size_t> steppedString(std::string_view b, std::size_t i) {
  for (std::size_t j = i + 1; j < b.size();) {
    if (b[j] == '"') return j + 1;
    // A backslash as the last byte moves j beyond the size, so the loop ends and the string counts
    // as unterminated.
    j += b[j] == '\\' ? 2 : 1;
  }
  return std::nullopt;
}

TEST(BookScanner, StringEndsMatchByteByByteReading) {
  // Every text of up to 8 bytes over backslash, quote and a letter, behind
  // an opening quote: escaped quotes, runs of backslashes of both parities
  // and a backslash as the last byte.
  const char alphabet[] = {'\\', '"', 'a'};
  for (std::size_t len = 0; len <= 8; ++len) {
    std::size_t total = 1;
    for (std::size_t k = 0; k < len; ++k) total *= 3;
    // The digits of code in base 3 choose the letters, lowest digit first, so counting to 3^len
    // gives each text once. With len 2, code 5 has the digits 2 and 1 and gives a followed by a
    // quote.
    for (std::size_t code = 0; code < total; ++code) {
      std::string b = "\"";
      for (std::size_t k = 0, c = code; k < len; ++k, c /= 3) b += alphabet[c % 3];
      SCOPED_TRACE(b);
      auto want = steppedString(b, 0);
      auto got = scanString(b, 0);
      ASSERT_EQ(got.has_value(), want.has_value());
      if (want) {
        ASSERT_EQ(*got, *want);
      } else {
        ASSERT_THAT(got, FailsWithText("unterminated string"));
      }
    }
  }
}

TEST(BookScanner, EventsWrapsWithBookId) {
  library::Book book{17, 0, R"({"a":1})"};
  auto r = library::Events(book);
  ASSERT_THAT(r, FailsWithText(R"(library: book 17: no "events" field)"));
  // The scanner's error stays reachable behind the prefix.
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(r.error().cause()->text(), R"(no "events" field)");

  // This is the largest unsigned 64-bit number; an id passed through a signed type would show up
  // as -1 in the message below.
  library::Book ok{18446744073709551615ULL, 0, R"({"events":[{"index":0}]})"};
  EXPECT_EQ(library::Events(ok).value(), R"([{"index":0}])");
  library::Book bad{18446744073709551615ULL, 0, "[]"};
  EXPECT_THAT(library::Events(bad), FailsWithText("library: book 18446744073709551615: not a JSON object"));
}

}  // namespace
