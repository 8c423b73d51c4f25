/*
 * Checks the JSON layer from raw text up to typed records. The structure check names one fault for
 * a whole text, and the record reader fills C++ structs through the name-to-member tables they
 * supply in fields(). Writing is tested for single strings, records and free-form value trees,
 * which share the escaping of characters such as ">". The tokenizer is driven directly to see how
 * escapes are decoded. The tests share no state, and the table-driven ones start each case with a
 * fresh target.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/json_record.hpp"
#include "platform/json_strict.hpp"
#include "platform/json_tokenizer.hpp"
#include "platform/json_value.hpp"
#include "platform/json_write.hpp"

namespace json = platform::json;
using json::StructureFault;

namespace {

// Wraps the inner text in that many arrays. The outermost array is at depth 0, so with 65 levels
// the innermost one sits at depth 64, which is still allowed; a value inside it would be at depth
// 65 and gives the Depth fault.
std::string nested(int levels, const std::string& inner) {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(JsonStructure, Cases) {
  struct Case {
    const char* name;
    std::string text;
    StructureFault want;
  };
  const Case cases[] = {
      {"object", R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", StructureFault::None},
      {"duplicate key", R"({"a":1,"a":2})", StructureFault::Key},
      {"duplicate via escape", R"({"a":1,"\u0061":2})", StructureFault::Key},
      {"same key in siblings", R"({"a":{"a":1},"b":{"a":2}})", StructureFault::None},
      {"case differs is not duplicate", R"({"mode":"x","MODE":"y"})", StructureFault::None},
      {"depth 64 empty innermost", nested(65, ""), StructureFault::None},
      {"depth 65 value", nested(65, "0"), StructureFault::Depth},
      {"trailing object", "{} {}", StructureFault::Trailing},
      {"trailing whitespace ok", "{} \n\t\r ", StructureFault::None},
      {"stray character", "{}x", StructureFault::Trailing},
      {"invalid utf8 in string", "{\"a\":\"\xC3\x28\"}", StructureFault::Utf8},
      {"invalid utf8 outside", "{\"a\":1}\xFF", StructureFault::Utf8},
      {"overlong", "\"\xC0\xAF\"", StructureFault::Utf8},
      {"encoded surrogate", "\"\xED\xA0\x80\"", StructureFault::Utf8},
      {"lone surrogate escape", R"(["\ud800"])", StructureFault::None},
      {"bare word", "nope", StructureFault::Malformed},
      {"leading zero in array", "[01]", StructureFault::Malformed},
      {"raw control character", "[\"a\x01\"]", StructureFault::Malformed},
      {"unclosed array", "[1,2", StructureFault::Close},
      {"whitespace only", "   ", StructureFault::Malformed},
      {"empty", "", StructureFault::Malformed},
      {"trailing comma", "[1,]", StructureFault::Malformed},
      {"non-string key", "{1:2}", StructureFault::Key},
      {"missing colon", R"({"a" 1})", StructureFault::Malformed},
      {"mismatched close", "[1}", StructureFault::Close},
      {"single quotes", "['a']", StructureFault::Malformed},
      {"bad escape", R"(["\x"])", StructureFault::Malformed},
      {"scalar top", "7.5e-3", StructureFault::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::checkStructure(c.text), c.want);
  }
}

// Used both alone and nested in Outer. fields() is static and constexpr, so the table of names and
// member pointers needs no instance.
struct Inner {
  std::string mode;
  std::int64_t width = 0;
  static constexpr auto fields() {
    return std::tuple{json::field("mode", &Inner::mode), json::field("width", &Inner::width)};
  }
};

// Holds one member of each kind the record mapping is tested with. The two optionals can tell an
// absent value from an empty one, which a plain string or vector could not.
struct Outer {
  std::int64_t schema = 0;
  bool flag = false;
  Inner inner;
  std::optional<std::vector<std::string>> list;
  std::vector<Inner> items;
  // Keeps the value's source text unparsed, while the member after it holds bytes decoded from
  // base64.
  json::RawJSON raw;
  json::ByteString bytes;
  std::optional<std::string> note;
  static constexpr auto fields() {
    return std::tuple{json::field("schema", &Outer::schema), json::field("flag", &Outer::flag),
                      json::field("inner", &Outer::inner),   json::field("list", &Outer::list),
                      json::field("items", &Outer::items),   json::field("raw", &Outer::raw),
                      json::field("bytes", &Outer::bytes),   json::field("note", &Outer::note)};
  }
};

TEST(JsonRecord, StrictMapping) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // Integers must be written as integers: 1.0 and 1e0 are refused although both equal 1. The
  // limits are those of int64, so 9223372036854775808 is one too many but its negative is the
  // smallest value and fits. Names match without regard to case, and the long s (U+017F) counts as
  // an s. Its literal is split because the c that follows would otherwise be read as part of the
  // hex escape.
  const Case cases[] = {
      {"full",
       R"({"schema":1,"flag":true,"inner":{"mode":"m","width":5},"list":["a"],"raw":{"x" : [1, 2]},"bytes":"aGk="})",
       true},
      {"case-insensitive key", R"({"Schema":1})", true},
      {"long s folds to s",
       "{\"\xC5\xBF"
       "chema\":1}",
       true},
      {"other non-ASCII does not fold", "{\"sch\xC3\xA9ma\":1}", false},
      {"unknown top-level", R"({"nope":1})", false},
      {"unknown nested", R"({"inner":{"nope":1}})", false},
      {"float for integer", R"({"schema":1.0})", false},
      {"exponent for integer", R"({"schema":1e0})", false},
      {"string for integer", R"({"schema":"1"})", false},
      {"out of range", R"({"schema":9223372036854775808})", false},
      {"min int64", R"({"schema":-9223372036854775808})", true},
      {"null fields", R"({"schema":null,"inner":null,"list":null,"raw":null})", true},
      {"top-level null", "null", true},
      {"top-level array", "[]", false},
      {"bad base64", R"({"bytes":"a"})", false},
      {"number for a text that can be absent", R"({"note":1})", false},
      {"trailing", R"({} {})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outer o;
    EXPECT_EQ(json::readRecord(c.text, o, json::Unknown::Refuse).has_value(), c.ok);
  }
}

TEST(JsonRecord, ValuesAndAbsentLists) {
  Outer o;
  // The two spellings of schema are not refused as duplicates here; they are stored in turn, 2 and
  // then 3. The raw member loses the blanks around its value but keeps those inside it.
  ASSERT_TRUE(json::readRecord(
      R"({"schema":2,"SCHEMA":3,"inner":{"MODE":"y"},"list":[],"raw":  {"x" : [1, 2]} ,"bytes":"aGk="})", o,
      json::Unknown::Refuse));
  EXPECT_EQ(o.schema, 3);  // the later of two names that differ only in case wins
  EXPECT_EQ(o.inner.mode, "y");
  ASSERT_TRUE(o.list.has_value());
  EXPECT_TRUE(o.list->empty());
  EXPECT_EQ(o.raw.bytes, R"({"x" : [1, 2]})");
  EXPECT_EQ(o.bytes.bytes, "hi");

  Outer absent;
  ASSERT_TRUE(json::readRecord(R"({"list":null})", absent, json::Unknown::Refuse));
  EXPECT_FALSE(absent.list.has_value());

  // An empty list that is present is written as [] even in the mode that writes absent lists as
  // null. With EmptyArray an absent list is written as [] too, so reading that back gives a
  // present, empty list.
  EXPECT_NE(json::writeRecord(o, json::AbsentList::Null).find(R"("list":[])"), std::string::npos);
  EXPECT_NE(json::writeRecord(absent, json::AbsentList::Null).find(R"("list":null)"), std::string::npos);
  EXPECT_NE(json::writeRecord(absent, json::AbsentList::EmptyArray).find(R"("list":[])"), std::string::npos);

  // A text that can be absent keeps absent apart from empty, both ways.
  for (const auto& [text, note] : {std::pair<std::string, std::optional<std::string>>{R"({"note":""})", ""},
                                   {R"({"note":"x"})", "x"},
                                   {R"({"note":null})", std::nullopt},
                                   {"{}", std::nullopt}}) {
    SCOPED_TRACE(text);
    Outer n;
    ASSERT_TRUE(json::readRecord(text, n, json::Unknown::Refuse));
    EXPECT_EQ(n.note, note);
    // An absent note is written out as null, not left out, so a missing name and an explicit null
    // end up as the same output.
    const std::string written = json::writeRecord(n, json::AbsentList::Null);
    EXPECT_NE(written.find(note ? "\"note\":\"" + *note + "\"" : std::string("\"note\":null")), std::string::npos)
        << written;
  }
}

TEST(JsonRecord, LenientKeepsWhatItCouldRead) {
  Inner in;
  // The error for width does not end the reading: mode comes after it and is still stored. A
  // caller that ignores unknown names can therefore get a failed result together with a partly
  // filled record.
  auto r = json::readRecord(R"({"extra":{"deep":[1]},"width":"wrong","mode":"kept"})", in, json::Unknown::Ignore);
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(in.mode, "kept");
  Inner ok;
  EXPECT_TRUE(json::readRecord(R"({"extra":1,"mode":"m"})", ok, json::Unknown::Ignore));
  EXPECT_EQ(ok.mode, "m");
}

TEST(JsonWrite, Escaping) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The NUL case passes its length of 3, since the text would otherwise end at its first byte. DEL
  // (0x7F) is written as it is, unlike the control characters below 0x20. U+2028 and U+2029 are
  // escaped, other valid non-ASCII text is kept, and a byte that is not UTF-8 becomes U+FFFD, the
  // bytes EF BF BD.
  const Case cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x1b\x7f", 3), "\"\\u0000\\u001b\x7f\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xC3\xA9/", "\"\xC3\xA9/\""},
      {"a\xFFz", "\"a\xEF\xBF\xBDz\""},
  };
  for (const auto& c : cases) {
    std::string out;
    // Adds the surrounding quotes itself and appends to what the string already holds.
    json::appendQuoted(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

TEST(JsonTokenizer, SurrogatesAndEscapes) {
  json::Tokenizer tz(R"(["\ud83d\ude00","\ud800x","\u00e9"])");
  // The first token is the opening bracket. The calls after it give the strings one by one, with
  // no token for the commas.
  ASSERT_TRUE(tz.next());
  auto a = tz.next();
  ASSERT_TRUE(a);
  // The two escapes form one surrogate pair, U+1F600, and come out as a single four-byte UTF-8
  // sequence.
  EXPECT_EQ(a->text, "\xF0\x9F\x98\x80");
  auto b = tz.next();
  ASSERT_TRUE(b);
  // A high surrogate with no partner turns into U+FFFD, and the x after it is kept. The structure
  // check accepts such an escape, so this replacement is where it shows.
  EXPECT_EQ(b->text, "\xEF\xBF\xBDx");
  auto c = tz.next();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->text, "\xC3\xA9");
}

TEST(JsonValue, WritesSortedKeys) {
  // Keys are given as url, b, a and must be written as a, b, url, so equal trees give equal text
  // whatever order they were built in.
  json::Value v =
      json::Value::Object{{"url", "about:blank"}, {"b", json::Value::Array{1, true, nullptr}}, {"a", "x=>y"}};
  EXPECT_EQ(json::writeValueTree(v), R"({"a":"x=\u003ey","b":[1,true,null],"url":"about:blank"})");
  auto parsed = json::parseValueTree(R"( {"k": [1.5, "s", {"z": null}]} )");
  ASSERT_TRUE(parsed);
  // Blanks from the input are gone after the round trip, while 1.5 and the nested null keep their
  // form.
  EXPECT_EQ(json::writeValueTree(*parsed), R"({"k":[1.5,"s",{"z":null}]})");
}

}  // namespace
