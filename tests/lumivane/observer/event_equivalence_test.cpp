/*
 * Checks exact, value-based comparison of JSON events, from a single number up to the whole text.
 * exactValue turns a number literal into a reduced fraction written as text, numberNormalize
 * brings the numbers of a parsed tree into that form, and sameEvent answers whether two texts hold
 * equal trees. Numbers outside the limits make the comparison fail even against identical text, so
 * a false result doesn't prove that the texts differ. One test uses Boost rationals as an
 * independent reference.
 */
#include "lumivane/observer/event_equivalence.hpp"

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <string>

namespace {

using lumivane::eventValue;
using lumivane::exactNumber;
using lumivane::exactValue;
using lumivane::numberNormalize;
using lumivane::sameEvent;

// Wraps inner in the given number of array brackets, so levels is the nesting depth: 64 passes and
// 65 is refused.
std::string nested(int levels, const std::string& inner) {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(SameEvent, Cases) {
  // The length limit counts the bytes of the literal as written: 1 and 127 zeros make 128 bytes
  // and equal 1e127, while one more zero is refused.
  const std::string literal128 = "1" + std::string(127, '0');
  const std::string literal129 = "1" + std::string(128, '0');
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    bool same;
  };
  // Limits apply to the spelling, not to the value: 0.0e513 is zero but is refused for its
  // exponent, while 10e511 is accepted and equals 1e512. A text refused on either side gives
  // false, which is why rows with identical text can expect false.
  const Case cases[] = {
      {"1.0", "1", "1.0", true},
      {"1e0", "1", "1e0", true},
      {"1E+0", "1", "1E+0", true},
      {"10e-1", "1", "10e-1", true},
      {"0.1e1", "1", "0.1e1", true},
      {"1.0 and 10e-1", "1.0", "10e-1", true},
      {"exponent leading zeros", "1e007", "1e7", true},
      {"minus zero", "-0", "0", true},
      {"minus zero fraction", "-0.0e5", "0", true},
      {"half", "0.5", "5e-1", true},
      {"hundred", "100", "1E2", true},
      {"negative fraction", "-2.50", "-25e-1", true},
      {"different values", "1", "1.0000000000000000000001", false},
      {"sign differs", "-1", "1", false},
      {"128-byte literal", literal128, literal128, true},
      {"128-byte literal against exponent", literal128, "1e127", true},
      {"129-byte literal, identical text", literal129, literal129, false},
      {"exponent 512", "1e512", "1e512", true},
      {"exponent -512", "1e-512", "1e-512", true},
      {"exponent 512 written otherwise", "10e511", "1e512", true},
      {"exponent 513, identical text", "1e513", "1e513", false},
      {"exponent -513, identical text", "1e-513", "1e-513", false},
      {"exponent beyond 64 bits", "1e99999999999999999999", "1e99999999999999999999", false},
      {"exponent 513 that would cancel", "0.0e513", "0", false},
      {"top-level scalars", "7", "7.0", true},
      {"text holding a number", R"({"a":"1"})", R"({"a":1})", false},
      {"text spelling the exact value", R"("1/2")", "0.5", false},
      {"member order", R"({"a":1,"b":[1,2],"c":{"x":null,"y":true}})", R"({"c":{"y":true,"x":null},"b":[1,2.0],"a":1})",
       true},
      {"array order", "[1,2]", "[2,1]", false},
      {"array length", "[1,2]", "[1,2,2]", false},
      {"missing member", R"({"a":1,"b":2})", R"({"a":1})", false},
      {"extra member null", R"({"a":1})", R"({"a":1,"b":null})", false},
      {"duplicate key on the left", R"({"a":1,"a":1})", R"({"a":1})", false},
      {"duplicate key on the right", R"({"a":1})", R"({"a":1,"a":1})", false},
      {"duplicate key both sides", R"({"a":1,"a":1})", R"({"a":1,"a":1})", false},
      {"unicode escape in text", R"("\u00e9t\u00E9")", "\"\xC3\xA9t\xC3\xA9\"", true},
      {"unicode escape in key", R"({"k\u0061":1})", R"({"ka":1})", true},
      {"escaped solidus", R"("a\/b")", R"("a/b")", true},
      {"text differs in case", R"("A")", R"("a")", false},
      {"whitespace and line breaks", "{\n  \"a\" : [ 1 ,\t2 ]\r\n}\n", R"({"a":[1,2]})", true},
      {"empty text", "", "", false},
      {"empty against null", "", "null", false},
      {"whitespace only", " ", " ", false},
      {"trailing value", "{} {}", "{}", false},
      {"trailing character", "1x", "1", false},
      {"invalid UTF-8", "\"\xFF\"", "\"\xFF\"", false},
      {"not JSON", "{a:1}", "{a:1}", false},
      {"null and null", "null", "null", true},
      {"null and false", "null", "false", false},
      {"null and zero", "null", "0", false},
      {"null and empty text", "null", R"("")", false},
      {"null and empty array", "null", "[]", false},
      {"null and empty object", "null", "{}", false},
      {"empty array and object", "[]", "{}", false},
      {"true and true", "true", "true", true},
      {"true and false", "true", "false", false},
      {"depth 64", nested(64, "1"), nested(64, "1.0"), true},
      {"depth 65", nested(65, "1"), nested(65, "1"), false},
      {"bad number deep inside", R"({"a":[{"b":1e600}]})", R"({"a":[{"b":1e600}]})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both argument orders are tried, because a refusal must not depend on which side holds the
    // bad text.
    EXPECT_EQ(sameEvent(c.a, c.b), c.same);
    EXPECT_EQ(sameEvent(c.b, c.a), c.same);
  }
}

TEST(ExactValue, Cases) {
  struct Case {
    const char* name;
    std::string literal;
    std::optional<std::string> value;
  };
  // The value is a reduced fraction, or a plain integer when the denominator is 1: 25E-3 is
  // 25/1000, so 1/40. Zero has no sign. Leading zeros are accepted here, although parseEvent
  // refuses [01]. The 128-byte row is 1 plus 5 over 10 to the 126th, which reduces to a
  // denominator of 2 and 125 zeros.
  const Case cases[] = {
      {"integer", "42", "42"},
      {"negative integer", "-42", "-42"},
      {"leading zeros", "007", "7"},
      {"negative leading zeros", "-007", "-7"},
      {"zeros", "00", "0"},
      {"negative zeros", "-00", "0"},
      {"leading zeros with fraction", "00.50", "1/2"},
      {"one point zero", "1.0", "1"},
      {"exponent zero", "1e0", "1"},
      {"half", "0.5", "1/2"},
      {"negative", "-2.50", "-5/2"},
      {"minus zero", "-0", "0"},
      {"zero with exponent", "0e-512", "0"},
      {"thousand", "1e3", "1000"},
      {"eighth", "0.125", "1/8"},
      {"fifth", "0.2", "1/5"},
      {"trailing zeros reduce", "1.500e1", "15"},
      {"negative exponent", "25E-3", "1/40"},
      {"large numerator, small path edge", "999999999999999999e-18", "999999999999999999/1000000000000000000"},
      {"past small path", "1234567890123456789e-3", "1234567890123456789/1000"},
      {"huge denominator", "3e-40", "3/1" + std::string(40, '0')},
      {"long literal integer", "-" + std::string(127, '9'), "-" + std::string(127, '9')},
      {"exponent 512", "1e512", "1" + std::string(512, '0')},
      {"exponent -512", "1e-512", "1/1" + std::string(512, '0')},
      {"128 bytes", "1." + std::string(125, '0') + "5", "2" + std::string(124, '0') + "1/2" + std::string(125, '0')},
      {"129 bytes", "1." + std::string(126, '0') + "5", std::nullopt},
      {"exponent 513", "1e513", std::nullopt},
      {"exponent -513", "1e-513", std::nullopt},
      {"exponent with many leading zeros", "1e00000000000000000000000000007", "10000000"},
      {"exponent without digits", "1e+", std::nullopt},
      {"exponent not a number", "1ex", std::nullopt},
      {"second exponent letter", "1e1e1", std::nullopt},
      {"empty", "", std::nullopt},
      {"bare sign", "-", std::nullopt},
      {"bare dot", "1.", std::nullopt},
      {"no integer part", ".5", std::nullopt},
      {"letters", "abc", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = exactValue(c.literal);
    // Stops the test on a mismatch, so inside the branch below c.value is known to hold a string.
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (got) {
      EXPECT_EQ(got->value, *c.value);
    }
  }
}

// The reduction has a fast path for small values and a big-integer path; both
// must agree with an independent exact rational for every shape of literal.
TEST(ExactValue, AgreesWithExactRational) {
  using boost::multiprecision::cpp_int;
  using boost::multiprecision::cpp_rational;
  // Powers of two and five, such as 2048 and 390625, cancel against part of a power of ten and so
  // exercise the reduction. The values of 17 to 19 digits sit around the edge of the small path
  // named in the ExactValue table.
  const std::string mantissas[] = {"0",
                                   "1",
                                   "5",
                                   "8",
                                   "25",
                                   "125",
                                   "2048",
                                   "390625",
                                   "123456789",
                                   "99999999999999999",
                                   "999999999999999999",
                                   "1000000000000000000",
                                   "1234567890123456789",
                                   "6103515625",
                                   "4096000",
                                   std::string(60, '7')};
  for (const auto& m : mantissas) {
    // Moves the decimal point through the mantissa in steps that grow with its length, giving at
    // most seven positions: 3 digits give cuts 0 to 3, and 60 digits give 0, 9, 18 and on to 54.
    for (std::size_t cut = 0; cut <= m.size(); cut += 1 + m.size() / 7) {
      for (int exponent : {-512, -40, -19, -18, -17, -3, -1, 0, 1, 18, 40, 512}) {
        for (bool negative : {false, true}) {
          std::string literal = negative ? "-" : "";
          std::size_t fractionDigits = 0;
          // At either end one side of the point would have no digit, a form exactValue refuses (1.
          // and .5), so the mantissa is written whole.
          if (cut == 0 || cut == m.size()) {
            literal += m;
          } else {
            literal += m.substr(0, cut) + "." + m.substr(cut);
            fractionDigits = m.size() - cut;
          }
          literal += "e" + std::to_string(exponent);
          SCOPED_TRACE(literal);
          // cpp_int reads a string with a leading zero as octal, so a mantissa must not start with
          // 0 unless it is 0 itself.
          cpp_rational want{cpp_int(m)};
          // Digits after the point lower the power of ten. 125 cut at 1 with exponent -3 gives
          // 1.25e-3, scale -5 and 125/100000, which is 1/800.
          const int scale = exponent - static_cast<int>(fractionDigits);
          const cpp_int power = boost::multiprecision::pow(cpp_int(10), static_cast<unsigned>(std::abs(scale)));
          if (scale >= 0) {
            want *= cpp_rational(power);
          } else {
            want /= cpp_rational(power);
          }
          if (negative) want = -want;
          auto got = exactValue(literal);
          ASSERT_TRUE(got.has_value());
          EXPECT_EQ(got->value, want.str());
        }
      }
    }
  }
}

TEST(NumberNormalize, ReplacesEveryNumberAndLeavesTexts) {
  // Covers a number in an array, one in a nested object and a text that merely looks like one:
  // 1.50 becomes 3/2 and -0 becomes 0, while the text "1.50" stays as it is.
  auto tree = lumivane::parseEvent(R"({"n":[1.50,{"deep":-0}],"t":"1.50","b":false,"z":null})");
  ASSERT_TRUE(tree.has_value());
  ASSERT_TRUE(numberNormalize(*tree));
  const eventValue want{eventValue::Object{
      {"b", eventValue{false}},
      {"n", eventValue{eventValue::Array{eventValue{exactNumber{"3/2"}},
                                         eventValue{eventValue::Object{{"deep", eventValue{exactNumber{"0"}}}}}}}},
      {"t", eventValue{eventValue::Text("1.50")}},
      {"z", eventValue{nullptr}},
  }};
  EXPECT_EQ(*tree, want);
  // Normalising twice changes nothing.
  ASSERT_TRUE(numberNormalize(*tree));
  EXPECT_EQ(*tree, want);
}

TEST(NumberNormalize, FailsOnAnyBadNumber) {
  // These texts are valid JSON, so parseEvent accepts them; the exponent limit takes effect when
  // the tree is normalised.
  for (const char* text : {"[1,2,1e513]", R"({"a":{"b":[0.5,1e-999]}})", "1e513"}) {
    SCOPED_TRACE(text);
    auto tree = lumivane::parseEvent(text);
    ASSERT_TRUE(tree.has_value());
    EXPECT_FALSE(numberNormalize(*tree));
  }
  // Built by hand, because 1..2 isn't JSON and so would not come out of a parse.
  eventValue unreadable{platform::json::Number{"1..2"}};
  EXPECT_FALSE(numberNormalize(unreadable));
}

TEST(ParseEvent, RefusesWhatTheStrictReadingRefuses) {
  for (const char* text : {"", R"({"a":1,"a":2})", "[1] 2", "\"\xC3\x28\"", "[01]"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(lumivane::parseEvent(text).has_value());
  }
  // One value after 4 MiB and one byte of blanks. Blanks around a value are otherwise allowed, so
  // size is the reason for the refusal.
  EXPECT_FALSE(lumivane::parseEvent(std::string(4194305, ' ') + "1").has_value());
}

}  // namespace
