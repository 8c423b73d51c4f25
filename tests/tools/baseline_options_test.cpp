// The baseline options both tools register: the refused combination, and the
// thresholds' text for the order child, which must read back exactly.
#include "baseline_options.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using lumivane::tooloptions::exactNumber;
using lumivane::tooloptions::readExactNumber;

TEST(BaselineOptions, NumbersReachTheChildWithoutLoss) {
  // Six fixed decimals would lose 5e-07 and cut 1.0 / 3.0 short; denorm_min is the smallest
  // positive double, which a reader that takes underflow for an error would refuse.
  const double cases[] = {5e-07, 0.0002, 0.1, 1.0, 0.0, 1.0 / 3.0, std::numeric_limits<double>::denorm_min()};
  for (const double v : cases) {
    SCOPED_TRACE(v);
    auto back = readExactNumber(exactNumber(v));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, v);
  }
  // The round trip leaves the spelling open, as 0.0000005 would read back equal too, so the text
  // itself is pinned here.
  EXPECT_EQ(exactNumber(5e-07), "5e-07");
}

TEST(BaselineOptions, SettingsReachTheChildAsTheyWereGiven) {
  lumivane::visual::BaselineSettings given;
  EXPECT_TRUE(lumivane::tooloptions::baselineOperands(given).empty()) << "no baseline, no operands";
  given.dir = "qa/baseline";
  given.update = true;
  // Nine digits, so text rounded to six (0.123457) would fail the exact comparison below.
  given.options.threshold = 0.123456789;
  given.options.maxDifferingShare = 5e-07;
  auto back = lumivane::tooloptions::baselineFromOperands(lumivane::tooloptions::baselineOperands(given));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->dir, given.dir);
  EXPECT_EQ(back->update, given.update);
  EXPECT_EQ(back->options.threshold, given.options.threshold);
  EXPECT_EQ(back->options.maxDifferingShare, given.options.maxDifferingShare);
  // One operand too few is refused, and so is a full set whose last number has a stray character.
  EXPECT_FALSE(lumivane::tooloptions::baselineFromOperands({"d", "compare", "0.1"}).has_value());
  EXPECT_FALSE(lumivane::tooloptions::baselineFromOperands({"d", "compare", "0.1", "0.000000x"}).has_value());
}

TEST(BaselineOptions, ReadingRefusesWhatIsNotOneFiniteNumber) {
  // strtod alone would skip the leading space, accept nan and inf, and stop at the comma with 0;
  // 1e400 is beyond the largest double, about 1.8e308.
  for (const char* text : {"", "0.1x", " 0.1", "nan", "inf", "1e400", "0,1"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(readExactNumber(text).has_value());
  }
}

TEST(BaselineOptions, UpdateNeedsADirectory) {
  lumivane::visual::BaselineSettings s;
  EXPECT_TRUE(lumivane::tooloptions::checkBaselineOptions(s).has_value());
  s.update = true;
  auto refused = lumivane::tooloptions::checkBaselineOptions(s);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "--update-baseline needs --baseline");
  // update is still set, so adding the directory alone lifts the refusal.
  s.dir = "qa/baseline";
  EXPECT_TRUE(lumivane::tooloptions::checkBaselineOptions(s).has_value());
}

}  // namespace
