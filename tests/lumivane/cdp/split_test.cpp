/*
 * Feeds splitCDP a buffer and an end-of-input flag, then checks how many bytes it consumes and
 * which message it yields. One table holds the cases, so a new framing case is one more row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lumivane/cdp/cdp.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::IsOk;

namespace {

TEST(SplitCDP, FramingRule) {
  using namespace std::string_view_literals;
  // The sv suffix keeps embedded NULs in the length: the first row is eight bytes of JSON plus its
  // NUL, so 9 are consumed. An empty wantMessage is a real message of no bytes, while nullopt
  // means none was found.
  struct Case {
    const char* name;
    std::string_view buffered;
    bool atEOF;
    bool wantError;
    std::size_t wantConsumed;
    std::optional<std::string_view> wantMessage;
  };
  const Case cases[] = {
      {"one message", "{\"id\":1}\0"sv, false, false, 9, "{\"id\":1}"sv},
      {"first of two", "{}\0{\"a\":1}\0"sv, false, false, 3, "{}"sv},
      {"message then partial", "{}\0{\"a\""sv, false, false, 3, "{}"sv},
      {"empty message", "\0{}\0"sv, false, false, 1, ""sv},
      {"partial asks for more", "{\"id\":1"sv, false, false, 0, std::nullopt},
      {"nothing buffered", ""sv, false, false, 0, std::nullopt},
      {"nothing left at end of input", ""sv, true, false, 0, std::nullopt},
      {"whole message at end of input", "{}\0"sv, true, false, 3, "{}"sv},
      {"partial at end of input", "{\"id\":1}"sv, true, true, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = lumivane::splitCDP(c.buffered, c.atEOF);
    if (c.wantError) {
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_THAT(r, IsOk());
    EXPECT_EQ(r->consumed, c.wantConsumed);
    EXPECT_EQ(r->message, c.wantMessage);
  }
}

}  // namespace
