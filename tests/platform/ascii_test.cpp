#include <gtest/gtest.h>

#include "platform/ascii.hpp"

namespace platform {
namespace {

// Every byte value, so that a classifier that leans on the C library or on
// signed char comparisons shows up at the high half.
TEST(Ascii, ClassifiesEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    EXPECT_EQ(isAsciiSpace(c), b == ' ' || b == '\t' || b == '\n' || b == '\r');
    EXPECT_EQ(isAsciiDigit(c), b >= '0' && b <= '9');
    EXPECT_EQ(isAsciiAlpha(c), (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'));
    int hex = -1;
    if (b >= '0' && b <= '9') hex = b - '0';
    if (b >= 'a' && b <= 'f') hex = b - 'a' + 10;
    if (b >= 'A' && b <= 'F') hex = b - 'A' + 10;
    EXPECT_EQ(hexDigitValue(c), hex);
  }
}

}  // namespace
}  // namespace platform
