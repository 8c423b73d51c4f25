/*
 * Tests the JSON boundary of the work types: what DecodeWork accepts, what values it yields, and
 * the exact bytes printResult writes. The decoding cases mostly start from work(), a small valid
 * order into which extra members are spliced, or use a fragment holding just the faulty member.
 * Decoding is about shape and types only; a value can decode and still break a rule on its
 * content. Digest is tested beside them on empty input.
 */
#include <gtest/gtest.h>

#include <string>

#include "lumivane/work/types.hpp"
#include "platform/hash.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::FailsWith;
using resultmatchers::FailsWithText;

namespace {

using lumivane::DecodeWork;

// A minimal well-formed work order; `extra` is spliced in before the closing brace.
std::string work(const std::string& extra = "") {
  // The book is Base64 for {"id":1}, which a test below reads back. The file's sha256 of "x" is no
  // real digest, yet the order decodes, since digests are not checked at this stage.
  return R"({"schema":1,"scenario":{"schema":1,"profile":{"actions":[]}},"book":"eyJpZCI6MX0=",)"
         R"("frontend":{"schema":1,"files":[{"path":"index.html","bytes":3,"sha256":"x"}]},)"
         R"("entry":"index.html","timeoutMs":5000)" +
         extra + "}";
}

TEST(DecodeWork, Cases) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"valid", work(), true},
      {"empty", "", false},
      {"schema twice", work(R"(,"schema":1)"), false},
      {"schema twice via escape", work(R"(,"\u0073chema":1)"), false},
      {"Schema and schema both address schema", work(R"(,"Schema":2)"), true},
      {"unknown top-level key", work(R"(,"extra":1)"), false},
      {"unknown key in scenario", R"({"scenario":{"nope":1}})", false},
      {"unknown key in frontend", R"({"frontend":{"nope":1}})", false},
      {"unknown key in a file entry", R"({"frontend":{"files":[{"nope":1}]}})", false},
      {"schema 1.0", R"({"schema":1.0})", false},
      {"schema 1e0", R"({"schema":1e0})", false},
      {"schema as string", R"({"schema":"1"})", false},
      {"schema null", R"({"schema":null})", true},
      {"top-level null", "null", true},
      {"top-level array", "[]", false},
      {"top-level string", R"("x")", false},
      {"whitespace after", work() + " \n", true},
      {"second object", work() + "{}", false},
      {"invalid UTF-8 in a string", "{\"entry\":\"\xff\"}", false},
      {"book not Base64", R"({"book":"***"})", false},
      {"book as number", R"({"book":5})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeWork(c.text).has_value(), c.ok);
  }
}

TEST(DecodeWork, ValuesAndRefusalIdentity) {
  auto w = DecodeWork(work(R"(,"Schema":2)"));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->schema, 2);  // the later name wins
  EXPECT_EQ(w->book.bytes, R"({"id":1})");
  ASSERT_EQ(w->frontend.files.size(), 1u);
  EXPECT_EQ(w->frontend.files[0].bytes, 3);
  // An empty list in the text is a present list with no elements, not an absent one.
  ASSERT_TRUE(w->scenario.profile.actions.has_value());

  auto bad = DecodeWork("{");
  EXPECT_THAT(bad, FailsWith(lumivane::ErrInvalid));
  EXPECT_THAT(bad, FailsWithText("browser QA: invalid or changed evidence"));
}

TEST(DecodeWork, SizeLimitAndDepth) {
  // Exactly 16 MiB is read; one byte more is refused.
  std::string exact = work();
  // Inserts the spaces just before the last character, the closing brace, and exactly as many as
  // bring the text to MaxWorkBytes.
  exact.insert(exact.size() - 1, std::string(lumivane::MaxWorkBytes - exact.size(), ' '));
  ASSERT_EQ(exact.size(), lumivane::MaxWorkBytes);
  // Padding inside the object before the closing brace keeps it valid.
  EXPECT_TRUE(DecodeWork(exact));
  // Whitespace after the object is allowed in itself, as a case above shows, so the size is what
  // refuses this.
  EXPECT_FALSE(DecodeWork(exact + " "));

  std::string tooDeep = "[" + std::string(64, '[') + "0" + std::string(64, ']') + "]";
  EXPECT_FALSE(DecodeWork(tooDeep));
}

TEST(Digest, EmptyInput) {
  EXPECT_EQ(lumivane::Digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(PrintedForm, MemberOrderListsAndEscapes) {
  lumivane::BrowserResult r;
  r.displayedPayoutX100 = "0";
  r.profile.actions.emplace();
  r.errors.push_back("a<b>&c\xE2\x80\xA8");
  const std::string out = lumivane::printResult(r);
  // Compares the whole text, so member order, empty values and the final line feed are all fixed.
  EXPECT_EQ(out, R"({"runtime":"","adapter":"","profile":{"name":"","width":0,"height":0,"currency":"","language":"",)"
                 R"("reducedMotion":false,"actions":[]},"events":[],"completed":false,"displayedPayoutX100":"0",)"
                 R"("lifecycle":{"roundStarts":0,"roundEnds":0,"active":false},"actions":[],)"
                 R"("errors":["a\u003cb\u003e\u0026c\u2028"],"warnings":[],"deniedRequests":0,"replayRequests":0,)"
                 R"("viewportWidth":0,"viewportHeight":0,"reducedMotion":false,)"
                 R"("screenshot":{"path":"","bytes":0,"sha256":""}})"
                 "\n");
  // An absent action list prints as [] like an empty one. The searched text includes the closing
  // brace, which follows the profile's actions; the result's own actions are followed by "errors"
  // instead.
  lumivane::BrowserResult absent;
  EXPECT_NE(lumivane::printResult(absent).find(R"("actions":[]},)"), std::string::npos);
}

}  // namespace
