/*
 * Guards the shared round fixture that the other tests build on: the generated book text must
 * parse, capture and validate at several sizes, and with another id and payout.
 */
#include <gtest/gtest.h>

#include "releaseqa/book_reading.hpp"
#include "releaseqa/validate.hpp"
#include "support/result_matchers.hpp"
#include "support/round_fixture.hpp"

using resultmatchers::IsOk;

namespace {

TEST(RoundFixture, CapturedScenarioValidatesForEverySize) {
  // With one event the finalWin is both first and last; 4096 is the longest trace that validation
  // accepts.
  for (std::size_t n : {1u, 2u, 5u, 4096u}) {
    SCOPED_TRACE(n);
    const std::string text = roundfixture::bookText(n);
    auto book = releaseqa::ParseBook(text);
    ASSERT_THAT(book, IsOk());
    EXPECT_EQ(book->id, roundfixture::kBookId);
    EXPECT_EQ(book->payoutX100, roundfixture::kPayoutX100);
    auto s = roundfixture::captureScenario(text);
    ASSERT_THAT(s, IsOk());
    ASSERT_TRUE(s->events);
    EXPECT_EQ(s->events->size(), n);
    EXPECT_EQ(s->events->back().type, "finalWin");
    EXPECT_THAT(releaseqa::Validate(*s), IsOk());
  }
}

TEST(RoundFixture, OtherIdAndPayout) {
  // The arguments are event count, book id and payout. A payout of zero is a valid round and is
  // stored as "0", not as empty text.
  auto s = roundfixture::captureScenario(roundfixture::bookText(3, 9, 0));
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(s->selection.bookId, "9");
  EXPECT_EQ(s->payoutX100, "0");
}

}  // namespace
