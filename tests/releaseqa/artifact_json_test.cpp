/*
 * Pins down how release QA artifacts are read and written, to the exact refusal text and the exact
 * bytes. The reading tests go from bare integers through JSON structure and size to the mapping of
 * members onto records, with Decode() as the entry point for JSON. The writing tests check
 * json::writeRecord() and canonicalDigest() together, because the digest is taken over the
 * canonical form and one changed byte alters it. The tables pair an input with a reason, where an
 * empty reason means that the input is accepted.
 */
#include <gtest/gtest.h>

#include <string>

#include "releaseqa/artifact_json.hpp"
#include "releaseqa/fixture_file.hpp"
#include "releaseqa/reason.hpp"

namespace {

using releaseqa::Check;
using releaseqa::Decode;
using releaseqa::Event;
using releaseqa::Profile;
using releaseqa::Scenario;
using releaseqa::Selection;
using releaseqa_test::hasReason;
namespace json = platform::json;

// nested(2, "0") gives "[[0]]"; the inner text may be empty.
std::string nested(int levels, const std::string& inner) {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(ArtifactErrors, SentinelsAndWrapping) {
  EXPECT_EQ(releaseqa::ErrInvalid.text(), "invalid release QA artifact");
  EXPECT_EQ(releaseqa::ErrMismatch.text(), "release QA evidence does not match");
  // The wrapped text is the sentinel's text, a colon and the detail, while is() still recognises
  // the sentinel behind it.
  const auto e = releaseqa::invalid("book size");
  EXPECT_EQ(e.text(), "invalid release QA artifact: book size");
  EXPECT_TRUE(e.is(releaseqa::ErrInvalid));
  EXPECT_FALSE(e.is(releaseqa::ErrMismatch));
  // Identity, not text: a look-alike error is not the sentinel.
  EXPECT_FALSE(platform::Error("invalid release QA artifact").is(releaseqa::ErrInvalid));
}

TEST(ArtifactDigest, KnownValues) {
  // These are the well-known SHA-256 values for the empty string and "abc", as 64 lowercase hex
  // digits.
  EXPECT_EQ(releaseqa::digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(releaseqa::digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ArtifactInteger, Table) {
  struct Case {
    std::string text;
    bool positive;
    std::uint64_t want;
    const char* reason;
  };
  // The shape is judged before the value. Empty text, a leading zero with more behind it, or 20
  // digits is not canonical, while 19 nines pass that test and fail on range. Other text with a
  // non-digit is not unsigned: "0x1" falls under the first rule and "1.5" under the second. The
  // limit is the int64 maximum although the result is unsigned, and asking for a positive number
  // also rules out zero.
  const Case cases[] = {
      {"0", false, 0, ""},
      {"0", true, 0, "integer out of range"},
      {"1", true, 1, ""},
      {"150", false, 150, ""},
      {"9223372036854775807", false, 9223372036854775807ULL, ""},
      {"9223372036854775808", false, 0, "integer out of range"},
      {"9999999999999999999", false, 0, "integer out of range"},
      {"10000000000000000000", false, 0, "canonical integer required"},
      {"", false, 0, "canonical integer required"},
      {"007", false, 0, "canonical integer required"},
      {"00", false, 0, "canonical integer required"},
      {"0x1", false, 0, "canonical integer required"},
      {"-5", false, 0, "unsigned integer required"},
      {"+5", false, 0, "unsigned integer required"},
      {"1.5", false, 0, "unsigned integer required"},
      {" 5", false, 0, "unsigned integer required"},
      {"5 ", false, 0, "unsigned integer required"},
      {"\"5\"", false, 0, "unsigned integer required"},
      {"1e3", false, 0, "unsigned integer required"},
      {"\xD9\xA3", false, 0, "unsigned integer required"},  // ARABIC-INDIC DIGIT THREE
      {"1\xFF", false, 0, "unsigned integer required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = releaseqa::integer(c.text, c.positive);
    EXPECT_TRUE(hasReason(r, c.reason));
    // A refused text has no value to read.
    if (r) {
      EXPECT_EQ(*r, c.want);
    }
  }
}

TEST(ArtifactDecode, StructureReasons) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"object", R"({"a":[1,{"b":null}],"c":"d"})", ""},
      {"empty", "", "artifact size"},
      {"duplicate key", R"({"a":1,"a":2})", "duplicate or malformed JSON key"},
      {"duplicate by escape", R"({"a":1,"\u0061":2})", "duplicate or malformed JSON key"},
      {"same name in siblings and nested", R"({"a":{"a":1},"b":{"a":2}})", ""},
      {"names differing in case", R"({"mode":"x","MODE":"y"})", ""},
      {"duplicate lone surrogates", R"({"\ud800":1,"\udc00":2})", "duplicate or malformed JSON key"},
      {"non-string key", "{1:2}", "duplicate or malformed JSON key"},
      {"trailing comma in object", R"({"a":1,})", "duplicate or malformed JSON key"},
      {"65 arrays around nothing", nested(65, ""), ""},
      {"65 arrays around a value", nested(65, "0"), "JSON nesting exceeds 64 levels"},
      {"66 arrays", nested(66, ""), "JSON nesting exceeds 64 levels"},
      {"trailing value", "{} {}", "trailing JSON data"},
      {"trailing whitespace", "{}  \n\r\t\n", ""},
      {"trailing character", "[1]x", "trailing JSON data"},
      {"leading zero at top", "01", "trailing JSON data"},
      {"leading zero in array", "[01]", "malformed JSON"},
      {"invalid UTF-8 inside a string", "[\"\xC3\x28\"]", "JSON must preserve valid UTF-8 bytes"},
      {"invalid UTF-8 outside strings", "[1]\xC3", "JSON must preserve valid UTF-8 bytes"},
      {"encoded surrogate", "[\"\xED\xA0\x80\"]", "JSON must preserve valid UTF-8 bytes"},
      {"above U+10FFFF", "[\"\xF4\x90\x80\x80\"]", "JSON must preserve valid UTF-8 bytes"},
      {"lone surrogate escape", R"(["\ud800"])", ""},
      {"bare word", "yes", "malformed JSON"},
      {"bare word in array", "[nul]", "malformed JSON"},
      {"raw control character", "[\"a\tb\"]", "malformed JSON"},
      {"invalid escape", R"(["\q"])", "malformed JSON"},
      {"single quotes", "['a']", "malformed JSON"},
      {"comment", "[1/*x*/]", "malformed JSON"},
      {"unclosed array", "[1,2", "malformed JSON close"},
      {"mismatched close", "[1}", "malformed JSON close"},
      {"whitespace only", " \n\t ", "malformed JSON"},
      {"closing bracket alone", "]", "malformed JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::RawJSON raw;
    EXPECT_TRUE(hasReason(Decode(c.text, raw), c.reason));
    // uniqueJSON() makes no size test for empty text, so the parser gets it and calls it
    // malformed.
    EXPECT_TRUE(hasReason(releaseqa::uniqueJSON(c.text), c.text.empty() ? "malformed JSON" : c.reason));
  }
}

TEST(ArtifactDecode, SizeLimit) {
  // A JSON string of exactly 4 MiB passes the size test; one byte more does not.
  const std::string exact = "\"" + std::string(releaseqa::MaxArtifactBytes - 2, 'a') + "\"";
  // 4 * 1024 * 1024 is 4194304; the two quotes account for the 2 taken off the run of letters.
  ASSERT_EQ(exact.size(), 4194304u);
  json::RawJSON raw;
  EXPECT_TRUE(hasReason(Decode(exact, raw), ""));
  EXPECT_EQ(raw.bytes.size(), exact.size());
  // A trailing blank is legal JSON, so only the size can be the reason for refusing this text.
  const std::string over = exact + " ";
  EXPECT_TRUE(hasReason(Decode(over, raw), "artifact size"));
}

TEST(ArtifactDecode, FieldMapping) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // Mapping is strict on type: 1.0 and 1e3 are refused for an integer even though their values are
  // whole, and quoted numbers or booleans are not converted. A null member is accepted for text,
  // number and list alike.
  const Case cases[] = {
      {"full profile",
       R"({"name":"n","width":1,"height":2,"currency":"EUR","language":"en","reducedMotion":true,"actions":["a"]})",
       ""},
      {"unknown member", R"({"name":"n","extra":1})", "artifact fields"},
      {"float for integer", R"({"width":1.0})", "artifact fields"},
      {"exponent for integer", R"({"width":1e3})", "artifact fields"},
      {"quoted integer", R"({"width":"5"})", "artifact fields"},
      {"integer above int64", R"({"width":9223372036854775808})", "artifact fields"},
      {"number for text", R"({"name":5})", "artifact fields"},
      {"string for boolean", R"({"reducedMotion":"true"})", "artifact fields"},
      {"number in text list", R"({"actions":[1]})", "artifact fields"},
      {"object for list", R"({"actions":{}})", "artifact fields"},
      {"array for record", "[]", "artifact fields"},
      {"number for record", "5", "artifact fields"},
      {"null members", R"({"name":null,"width":null,"actions":null})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case keeps values from an earlier one out.
    Profile p;
    EXPECT_TRUE(hasReason(Decode(c.text, p), c.reason));
  }

  // Unknown members are refused at any depth.
  Scenario s;
  EXPECT_TRUE(hasReason(Decode(R"({"profile":{"name":"n","colour":"red"}})", s), "artifact fields"));
  EXPECT_TRUE(hasReason(Decode(R"({"events":[{"index":0,"kind":"x"}]})", s), "artifact fields"));
}

TEST(ArtifactDecode, Values) {
  Selection sel;
  // Member names match without regard to case, while the duplicate check treats "mode" and "MODE"
  // as two names, so both reach the same field.
  ASSERT_TRUE(Decode(R"({"mode":"x","MODE":"y"})", sel));
  EXPECT_EQ(sel.mode, "y");  // the later of two case variants wins

  // A top-level null leaves the record untouched.
  Selection kept{"base", "v", "1", "100"};
  ASSERT_TRUE(Decode(" null ", kept));
  EXPECT_EQ(kept, (Selection{"base", "v", "1", "100"}));

  // A raw value holder takes the value's bytes without the blanks around it.
  json::RawJSON raw;
  ASSERT_TRUE(Decode(" \n{\"a\" : [1, 2.50e1]}\t", raw));
  EXPECT_EQ(raw.bytes, "{\"a\" : [1, 2.50e1]}");
  // Unlike a record, the raw holder does not skip null: its earlier bytes are replaced by the four
  // of "null".
  ASSERT_TRUE(Decode("null", raw));
  EXPECT_EQ(raw.bytes, "null");

  // Nested null: the zero record; list null: absent; [] present and empty.
  Scenario s;
  ASSERT_TRUE(Decode(R"({"inputs":null,"profile":{"actions":[]},"events":null})", s));
  EXPECT_EQ(s.inputs, releaseqa::Inputs{});
  ASSERT_TRUE(s.profile.actions.has_value());
  EXPECT_TRUE(s.profile.actions->empty());
  EXPECT_FALSE(s.events.has_value());
}

TEST(ArtifactCanonical, SpecimenForms) {
  // The writer copies the digest text as given, so 64 equal letters are enough here.
  const std::string d(64, 'd');
  EXPECT_EQ(json::writeRecord(Event{3, "finalWin", d}, json::AbsentList::Null),
            R"({"index":3,"type":"finalWin","sha256":")" + d + R"("})");
  EXPECT_EQ(json::writeRecord(Check{"replay.book", "pass", "a<b"}, json::AbsentList::Null),
            R"({"id":"replay.book","status":"pass","detail":"a\u003cb"})");

  // Members at zero, false or empty are written out too, and the absent list becomes null as
  // AbsentList::Null asks.
  Profile p{"n", -5, 0, "", "", false, std::nullopt};
  EXPECT_EQ(json::writeRecord(p, json::AbsentList::Null),
            R"({"name":"n","width":-5,"height":0,"currency":"","language":"","reducedMotion":false,"actions":null})");

  Scenario s;
  s.schema = 1;
  // emplace() makes the list present but empty, so it is written as [] and not null.
  s.profile.actions.emplace();
  s.events = std::vector<Event>{{0, "reveal", d}, {1, "finalWin", d}};
  const std::string form = json::writeRecord(s, json::AbsentList::Null);
  EXPECT_TRUE(form.starts_with(R"({"schema":1,"inputs":{"projectId":)"));
  EXPECT_NE(form.find(R"("reducedMotion":false,"actions":[]},"bookSha256":)"), std::string::npos);
  // The closing "sha256" belongs to the scenario itself and stays in the form even when it is
  // empty.
  EXPECT_TRUE(form.ends_with(R"("events":[{"index":0,"type":"reveal","sha256":")" + d +
                             R"("},{"index":1,"type":"finalWin","sha256":")" + d + R"("}],"sha256":""})"));

  Scenario absent = s;
  absent.profile.actions.reset();
  const std::string absentForm = json::writeRecord(absent, json::AbsentList::Null);
  EXPECT_NE(absentForm.find(R"("actions":null)"), std::string::npos);
  EXPECT_NE(releaseqa::canonicalDigest(s), releaseqa::canonicalDigest(absent));

  // Decoding keeps the difference: [] and null read back to their own forms.
  Profile fromEmpty, fromNull, fromMissing;
  ASSERT_TRUE(Decode(R"({"actions":[]})", fromEmpty));
  ASSERT_TRUE(Decode(R"({"actions":null})", fromNull));
  ASSERT_TRUE(Decode(R"({})", fromMissing));
  EXPECT_NE(releaseqa::canonicalDigest(fromEmpty), releaseqa::canonicalDigest(fromNull));
  // A missing list and a null one both decode to absent, so their digests are equal.
  EXPECT_EQ(releaseqa::canonicalDigest(fromNull), releaseqa::canonicalDigest(fromMissing));
}

TEST(ArtifactCanonical, EscapesMatchIndependentDigest) {
  // The detail holds every escape class: the HTML-sensitive three, quote and
  // backslash, slash and é unescaped, U+2028/9, the short control escapes,
  // other controls as \u00xx, DEL as itself, an invalid byte as U+FFFD.
  const std::string detail = std::string("a<b>&c \"q\" \\ / \xC3\xA9 \xE2\x80\xA8 \xE2\x80\xA9 \b\t\n\f\r \x1b ") +
                             std::string(1, '\0') + " \x1f \x7f \xFF!";
  const Check c{"replay.book", "pass", detail};
  const std::string want = releaseqa_test::fixture("check_escapes.canonical.json");
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(json::writeRecord(c, json::AbsentList::Null), want);
  // Computed with Python's hashlib over the fixture file.
  EXPECT_EQ(releaseqa::canonicalDigest(c), "bc317c339d28e6593cc43ce0d1fe49f0161754489768d4de2effe630b0b0f193");
}

}  // namespace
