#include "platform/error.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/result_matchers.hpp"

using resultmatchers::FailsWith;
using resultmatchers::FailsWithText;
using resultmatchers::IsOk;

namespace {

const platform::Error ErrSentinel{"sentinel"};
const platform::Error ErrNoWord = platform::wrapReason(ErrSentinel, "no word");

platform::Result<std::string> word(bool ok) {
  if (!ok) return platform::fail(ErrNoWord);
  return std::string("word");
}

// Declares from the value, or gives the error back unchanged.
platform::Result<std::size_t> declared(bool ok) {
  LV_ASSIGN_OR_RETURN(const std::string w, word(ok));
  return w.size();
}

// Assigns to a variable that exists already, twice in one function.
platform::Result<std::string> assigned(bool first, bool second) {
  std::string out = "unset";
  LV_ASSIGN_OR_RETURN(out, word(first));
  LV_ASSIGN_OR_RETURN(out, word(second));
  return out + "!";
}

TEST(AssignOrReturn, DeclaresAssignsAndPropagates) {
  EXPECT_EQ(declared(true).value(), 4u);
  EXPECT_EQ(assigned(true, true).value(), "word!");

  auto failed = declared(false);
  ASSERT_THAT(failed, FailsWithText("sentinel: no word"));
  // The error itself travels, not a copy with a new identity.
  EXPECT_EQ(failed.error(), ErrNoWord);
  EXPECT_THAT(assigned(true, false), FailsWith(ErrSentinel));
  EXPECT_THAT(assigned(false, true), FailsWith(ErrSentinel));
}

// The matchers decide every test of an error; a matcher that accepted the
// wrong thing would let those tests pass silently.
TEST(ResultMatchers, AcceptOnlyWhatTheyName) {
  const platform::Result<std::string> ok = word(true);
  const platform::Result<std::string> wrapped = word(false);
  const platform::Result<void> plain = platform::fail("other");

  EXPECT_THAT(ok, IsOk());
  EXPECT_THAT(platform::Result<void>{}, IsOk());
  EXPECT_FALSE(::testing::Matches(IsOk())(wrapped));

  EXPECT_THAT(wrapped, FailsWith(ErrSentinel));  // through the wrap chain
  EXPECT_FALSE(::testing::Matches(FailsWith(ErrSentinel))(plain));
  // Same text, other identity.
  const platform::Result<void> lookalike = platform::fail("sentinel");
  EXPECT_FALSE(::testing::Matches(FailsWith(ErrSentinel))(lookalike));
  EXPECT_FALSE(::testing::Matches(FailsWith(ErrSentinel))(ok));

  EXPECT_THAT(plain, FailsWithText("other"));
  EXPECT_FALSE(::testing::Matches(FailsWithText("sentinel"))(wrapped));  // the whole text, not a part
  EXPECT_FALSE(::testing::Matches(FailsWithText("word"))(ok));
}

TEST(ResultMatchers, ExplainWithTheErrorText) {
  ::testing::StringMatchResultListener listener;
  EXPECT_FALSE(::testing::ExplainMatchResult(IsOk(), word(false), &listener));
  EXPECT_EQ(listener.str(), "which fails with \"sentinel: no word\"");
}

}  // namespace
