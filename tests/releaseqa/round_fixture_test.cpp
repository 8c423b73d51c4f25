#include <gtest/gtest.h>

#include "releaseqa/book_reading.hpp"
#include "releaseqa/validate.hpp"
#include "support/round_fixture.hpp"

namespace {

TEST(RoundFixture, CapturedScenarioValidatesForEverySize) {
  for (std::size_t n : {1u, 2u, 5u, 4096u}) {
    SCOPED_TRACE(n);
    const std::string text = roundfixture::bookText(n);
    auto book = releaseqa::ParseBook(text);
    ASSERT_TRUE(book) << book.error().text();
    EXPECT_EQ(book->id, roundfixture::kBookId);
    EXPECT_EQ(book->payoutX100, roundfixture::kPayoutX100);
    auto s = roundfixture::captureScenario(text);
    ASSERT_TRUE(s) << s.error().text();
    ASSERT_TRUE(s->events);
    EXPECT_EQ(s->events->size(), n);
    EXPECT_EQ(s->events->back().type, "finalWin");
    EXPECT_TRUE(releaseqa::Validate(*s)) << releaseqa::Validate(*s).error().text();
  }
}

TEST(RoundFixture, OtherIdAndPayout) {
  auto s = roundfixture::captureScenario(roundfixture::bookText(3, 9, 0));
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->selection.bookId, "9");
  EXPECT_EQ(s->payoutX100, "0");
}

}  // namespace
