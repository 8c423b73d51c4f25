// The amounts check on its own: ICU's text for each style and locale, and
// what a run's kept reads give against a small book: judged, failing
// with the frame, box and both texts named, or not judged and said.
#include "lumivane/visual/amounts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "lumivane/visual/amount_book.hpp"
#include "lumivane/visual/amount_format.hpp"

namespace {

using ::testing::HasSubstr;
using namespace lumivane::visual;

// Amounts come in as decimal text in hundredths, so "80" is 0.80. The locale decides separators
// and where the currency sign goes, and the style decides whether there is a sign.
TEST(AmountFormat, EachStyleInTheOrdersLocale) {
  struct Case {
    std::string x100, currency, locale, style, want;
  };
  // An empty style is the currency form. "number" drops the sign but keeps the locale's comma, so
  // 5 gives 0,05 in "de". "x100" ignores the locale: 1250 gives 12.50 with a point even there. The
  // last text is split in two because a hex escape takes in every hex digit that follows, and the
  // zero would join \xAC.
  const Case cases[] = {
      {"80", "EUR", "de", "", "0,80\xC2\xA0\xE2\x82\xAC"},
      {"80", "USD", "en-US", "", "$0.80"},
      {"123456", "USD", "en-US", "", "$1,234.56"},
      {"5", "EUR", "de", "number", "0,05"},
      {"1250", "EUR", "de", "x100", "12.50"},
      {"0", "EUR", "en", "",
       "\xE2\x82\xAC"
       "0.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x100 + " " + c.locale + " " + c.style);
    auto got = formatAmount(c.x100, c.currency, c.locale, c.style);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
  EXPECT_TRUE(formatAmount("80", "EUR", "de", "roman").error().is(ErrUnknownStyle));
  // The currency form cannot be written without a currency, so an empty one is an error and not a
  // bare number.
  EXPECT_FALSE(formatAmount("80", "", "de", "").has_value());
}

// Runs one small book against many kept reads. Only a text that contradicts the book fails the
// check; whatever cannot be judged leaves it passing and is said in the detail.
TEST(AmountsCheck, JudgesDeclarationsAgainstTheBook) {
  lumivane::Work work;
  work.scenario.profile.currency = "USD";
  work.scenario.profile.language = "en-US";
  work.scenario.profile.width = 1280;
  work.scenario.profile.height = 720;
  // The three amounts are all 80, shown as $0.80, at /payoutMultiplier, /events/0/totalWin and
  // /events/1/amount. A case can thus point at any of them and expect the same text.
  work.book.bytes = R"({"id":1,"payoutMultiplier":80,"events":[{"index":0,"type":"winInfo","totalWin":80},)"
                    R"({"index":1,"type":"finalWin","amount":80}]})";
  auto frame = [](const std::string& name, const std::string& amounts) {
    return R"({"frame":")" + name + R"(","amounts":[)" + amounts + "]}";
  };
  auto amount = [](const std::string& pointer, const std::string& declared, const std::string& shown,
                   bool visible = true) {
    // The declared text goes in as raw JSON, so callers pass either a quoted string or null for no
    // declaration. The shown text gets its quotes here.
    return R"({"pointer":")" + pointer + R"(","declared":)" + declared + R"(,"style":"","shown":")" + shown +
           R"(","x":464,"y":321,"width":46,"height":21,"visible":)" + (visible ? "true" : "false") + "}";
  };
  // Drawn text: `shown` is the candidate the box was identified as showing.
  auto drawn = [](const std::string& pointer, const std::string& shown, const std::string& unread) {
    // Unlike the reads above, this one carries a font and an "unread" reason. The reason is empty
    // when the box was read; otherwise it is repeated in the check's detail.
    return R"({"read":"rendered","pointer":")" + pointer + R"(","declared":"$0.80","style":"","shown":")" + shown +
           R"(","x":464,"y":321,"width":46,"height":21,"visible":true,"font":"30px Bungee","unread":")" + unread +
           "\"}";
  };
  struct Case {
    std::string name;
    std::string frames;
    bool passes;
    // Counts only amounts that were judged and matched in these cases: a differing one leaves it
    // at 0, just like one not judged.
    std::int64_t judged;
    std::string says;     // in the first difference, or in the detail when it passes
    std::string outcome;  // of the first box, for the report; "" when none is declared
  };
  // The declaration is compared before the shown text: when both say $8.00 the sentence blames
  // what the page declares. A null declaration does not stop the shown text from being judged. An
  // event's win that its frame does not declare is counted as not judged, but has no box, since
  // there is no place on the screen to point at.
  const Case cases[] = {
      {"right", frame("001-event-0-winInfo.png", amount("/events/0/totalWin", "\"$0.80\"", "$0.80")), true, 1,
       "1 amounts on screen judged against the book, 0 not judged", kAmountMatched},
      {"shown ten times", frame("001-event-0-winInfo.png", amount("/events/0/totalWin", "\"$0.80\"", "$8.00")), false,
       0, "001-event-0-winInfo: the box at 464,321 shows $8.00; the book's /events/0/totalWin is $0.80",
       kAmountDiffers},
      {"declared ten times", frame("004-final.png", amount("/payoutMultiplier", "\"$8.00\"", "$8.00")), false, 0,
       "004-final: the page declares $8.00; the book's /payoutMultiplier is $0.80", kAmountDiffers},
      {"hidden", frame("001-event-0-winInfo.png", amount("/events/0/totalWin", "null", "", false)), true, 0,
       "1 not judged; 001-event-0-winInfo: the box at 464,321 for /events/0/totalWin shows no text", kAmountNotJudged},
      {"points at nothing", frame("001-event-0-winInfo.png", amount("/events/9/totalWin", "null", "$1")), true, 0,
       "the declared /events/9/totalWin names no amount in the book", kAmountNotJudged},
      {"nothing read", "", true, 0, "Amounts not judged", ""},
      {"undeclared win", frame("002-event-1-finalWin.png", ""), true, 0,
       "0 amounts on screen judged against the book, 1 not judged; 002-event-1-finalWin: the book gives "
       "/events/1/amount and the frame declares no amount for it",
       ""},
      {"undeclared beside a declared one",
       frame("002-event-1-finalWin.png", amount("/payoutMultiplier", "null", "$0.80")), true, 1,
       "002-event-1-finalWin: the book gives /events/1/amount and the frame declares no amount for it", kAmountMatched},
      {"drawn, read right", frame("004-final.png", drawn("/payoutMultiplier", "$0.80", "")), true, 1,
       "1 amounts on screen judged against the book, 0 not judged", kAmountMatched},
      {"drawn, read ten times", frame("004-final.png", drawn("/payoutMultiplier", "$8.00", "")), false, 0,
       "004-final: the box at 464,321 shows $8.00; the book's /payoutMultiplier is $0.80", kAmountDiffers},
      {"drawn, not read", frame("004-final.png", drawn("/payoutMultiplier", "", "the font is malformed")), true, 0,
       "004-final: the box at 464,321 for /payoutMultiplier was not read: the font is malformed", kAmountNotJudged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays empty when a case has no frames, which means no amounts file at all rather than a file
    // with an empty list.
    std::optional<AmountsFile> reads;
    if (!c.frames.empty()) {
      auto decoded = decodeAmountsFile(R"({"schema":1,"frames":[)" + c.frames + "]}");
      ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
      reads = std::move(*decoded);
    }
    const auto j = judgeAmounts(work, reads);
    EXPECT_EQ(j.check.status, c.passes ? "pass" : "fail");
    EXPECT_EQ(j.judged, c.judged);
    if (c.outcome.empty()) {
      EXPECT_TRUE(j.boxes.empty());
    } else {
      // Must stop the case on failure, because the first box is read right after.
      ASSERT_EQ(j.boxes.size(), 1u);
      const auto& box = j.boxes.front();
      EXPECT_EQ(box.outcome, c.outcome);
      // Placed on its frame for the report, with both texts and, where it
      // did not match, the check's own sentence or reason.
      EXPECT_TRUE(box.frame.ends_with(".png")) << box.frame;
      // The box's place comes from the read, but the frame size comes from the profile's 1280 by
      // 720, which the reads do not carry.
      EXPECT_EQ(std::tuple(box.x, box.y, box.width, box.height, box.frameWidth, box.frameHeight),
                std::tuple(464, 321, 46, 21, 1280, 720));
      if (c.outcome == kAmountDiffers) EXPECT_EQ(box.why, c.says);
      // Only a substring, since the detail begins with the counts and gives the reason after them.
      if (c.outcome == kAmountNotJudged) EXPECT_THAT(j.check.detail, HasSubstr(box.why));
      if (c.name == "shown ten times") EXPECT_EQ(std::tuple(box.book, box.shown), std::tuple("$0.80", "$8.00"));
    }
    if (c.passes) {
      EXPECT_THAT(j.check.detail, HasSubstr(c.says));
    } else {
      ASSERT_FALSE(j.differences.empty());
      EXPECT_EQ(j.differences.front(), c.says);
    }
  }
}

// The order is fixed: ten times the amount, a tenth of it, one more, one less. So 80 gives 800, 8,
// 81 and 79.
TEST(AmountBook, DecoysAreTheLikelyWrongAmountsEachOnce) {
  struct Case {
    std::string x100;
    std::vector<std::string> decoys;
  };
  // A tenth is cut, not rounded: 5 gives 0. For 0 only 1 remains, as ten times and a tenth are the
  // amount itself and nothing lies below. The last amount is the largest unsigned 64-bit number:
  // ten times and a tenth are still expected, the former too long for 64 bits, but no neighbours.
  const Case cases[] = {
      {"80", {"800", "8", "81", "79"}},
      {"5", {"50", "0", "6", "4"}},
      {"0", {"1"}},
      {"10", {"100", "1", "11", "9"}},
      {"18446744073709551615", {"184467440737095516150", "1844674407370955161"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x100);
    EXPECT_EQ(lumivane::visual::decoyAmounts(c.x100), c.decoys);
  }
}

}  // namespace
