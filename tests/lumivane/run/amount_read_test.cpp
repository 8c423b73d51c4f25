// The box a page declares for text it draws: four numbers in CSS px, read
// as the whole pixels they touch, or refused with the text it gave.
#include "lumivane/run/amount_read.hpp"

#include <gtest/gtest.h>

namespace {

TEST(AmountBox, FourNumbersOrARefusal) {
  struct Case {
    std::string text;
    std::optional<lumivane::image::Rect> box;
  };
  const Case cases[] = {
      {"464,321,46,21", lumivane::image::Rect{464, 321, 46, 21}},
      {" 10.5, 20.25 , 30, 4.5", lumivane::image::Rect{10, 20, 31, 5}},
      {"-4,-4,8,8", lumivane::image::Rect{-4, -4, 8, 8}},
      {"", std::nullopt},
      {"1,2,3", std::nullopt},
      {"1,2,3,4,5", std::nullopt},
      {"1;2;3;4", std::nullopt},
      {"1,2,0,4", std::nullopt},
      {"1,2,-3,4", std::nullopt},
      {"1,2,3px,4", std::nullopt},
      {"1,2,inf,4", std::nullopt},
      {"1,2,nan,4", std::nullopt},
      {"1,2,1e9,4", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto box = lumivane::parseAmountBox(c.text);
    if (!c.box) {
      ASSERT_FALSE(box.has_value());
      EXPECT_TRUE(box.error().is(lumivane::ErrAmountBox));
      EXPECT_NE(box.error().text().find(c.text), std::string::npos);
      continue;
    }
    ASSERT_TRUE(box.has_value()) << box.error().text();
    EXPECT_EQ(*box, *c.box);
  }
}

}  // namespace
