// Drawn amounts read without the browser: a box of a frame compared with
// candidates drawn in the game's bitmap font (the engine fixture's total
// font, as the game draws it: gold over a dark plate), fonts the front-end
// cannot give refused with the reason, and OCR reads counted only when
// they are exactly one candidate and sure.
#include "lumivane/run/amount_readers.hpp"

#include "lumivane/image/text_match.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lumivane::AmountReaders;
using lumivane::TraceAmount;
namespace image = lumivane::image;

const std::string kFontRoot = LUMIVANE_SOURCE_DIR "/tests/fixtures";
const std::string kFont = "bitmap-font/total-win.fnt";
const std::string kNbsp = "\xC2\xA0";
const std::string kEuro = "\xE2\x82\xAC";

// `text` in the fixture font, gold where the font has ink, over an opaque
// dark ground with a margin, as the engine game's total plate shows it.
image::Rgba plate(const std::string& text) {
  auto font = image::loadBitmapFont(kFontRoot, kFont);
  auto drawn = image::renderBitmapText(*font, text);
  const std::int64_t margin = 12;
  image::Rgba out{.width = drawn->image.width + 2 * margin, .height = drawn->image.height + 2 * margin};
  out.pixels.resize(static_cast<std::size_t>(out.width * out.height * 4));
  for (std::int64_t y = 0; y < out.height; ++y) {
    for (std::int64_t x = 0; x < out.width; ++x) {
      const std::int64_t sx = x - margin, sy = y - margin;
      int alpha = 0;
      if (sx >= 0 && sy >= 0 && sx < drawn->image.width && sy < drawn->image.height) {
        alpha = drawn->image.pixels[static_cast<std::size_t>((sy * drawn->image.width + sx) * 4 + 3)];
      }
      auto* p = &out.pixels[static_cast<std::size_t>((y * out.width + x) * 4)];
      const int ground[3] = {8, 6, 20}, gold[3] = {245, 215, 110};
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((ground[c] * (255 - alpha) + gold[c] * alpha) / 255);
      p[3] = 255;
    }
  }
  return out;
}

TEST(AmountReaders, ABitmapFontBoxShowsTheCandidateDrawnInIt) {
  const std::string right = "0,80" + kNbsp + kEuro, tenTimes = "8,00" + kNbsp + kEuro;
  const std::vector<std::string> texts{right, tenTimes, "0,08" + kNbsp + kEuro, "0,79" + kNbsp + kEuro,
                                       "0,81" + kNbsp + kEuro};
  AmountReaders readers(kFontRoot);
  for (const auto& drawn : {right, tenTimes}) {
    SCOPED_TRACE(drawn);
    TraceAmount a{.read = "atlas", .font = kFont};
    lumivane::readWithAtlas(readers, plate(drawn), texts, a);
    EXPECT_EQ(a.unread, "");
    EXPECT_EQ(a.shown, drawn);
    EXPECT_GE(a.score, image::kTextMatchThreshold);
  }
}

TEST(AmountReaders, FontsTheFrontEndCannotGiveLeaveTheBoxUnread) {
  struct Case {
    std::string name, font;
    std::vector<std::string> texts;
    std::string says;
  };
  const std::string right = "0,80" + kNbsp + kEuro;
  const Case cases[] = {
      {"outside the front-end",
       "../fixtures/" + kFont,
       {right},
       "the bitmap font ../fixtures/" + kFont + " is not used: "},
      {"absolute", kFontRoot + "/" + kFont, {right}, " is not used: "},
      {"missing", "bitmap-font/none.fnt", {right}, "the bitmap font bitmap-font/none.fnt is not used: "},
      {"not a font", "bitmap-font/total-win_0.png", {right}, " is not used: "},
      // The font has no yen: the declared text cannot be what the box shows.
      {"declared text it cannot draw",
       kFont,
       {"0,80" + kNbsp + "\xC2\xA5", right},
       "the declared text cannot be drawn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AmountReaders readers(kFontRoot);
    TraceAmount a{.read = "atlas", .font = c.font};
    lumivane::readWithAtlas(readers, plate(right), c.texts, a);
    EXPECT_EQ(a.shown, "");
    EXPECT_NE(a.unread.find(c.says), std::string::npos) << a.unread;
  }
}

// A run that names font after font stops loading them, and a refused font
// is not tried again (the same reason comes back).
TEST(AmountReaders, ARunLoadsFewFontsEachOnce) {
  AmountReaders readers(kFontRoot);
  for (std::size_t i = 0; i + 1 < lumivane::kBitmapFontsPerRun; ++i) {
    EXPECT_FALSE(readers.font("bitmap-font/none-" + std::to_string(i) + ".fnt"));
  }
  auto first = readers.font(kFont);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*readers.font(kFont), *first);
  auto over = readers.font("bitmap-font/one-too-many.fnt");
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().text().find("loads no more"), std::string::npos) << over.error().text();
  EXPECT_EQ(readers.font("bitmap-font/none-0.fnt").error().text(),
            AmountReaders(kFontRoot).font("bitmap-font/none-0.fnt").error().text());
}

TEST(AmountReaders, AnOcrReadCountsOnlyAsExactlyOneSureCandidate) {
  const std::vector<std::string> texts{"0,80" + kNbsp + kEuro, "8,00" + kNbsp + kEuro, "$0.80"};
  struct Case {
    std::string name;
    lumivane::ocr::OcrLine line;
    std::optional<std::size_t> shown;
  };
  const int sure = lumivane::kOcrConfidence;
  const Case cases[] = {
      {"the declared text, spaces ignored", {"0,80€", sure}, 0},
      {"another candidate", {"8,00 €", 90}, 1},
      {"spaces where there are none", {"$0. 80", sure}, 2},
      {"not sure", {"0,80 €", sure - 1}, std::nullopt},
      {"a well-formed amount no candidate is", {"0,60 €", 95}, std::nullopt},
      {"a candidate's part", {"0,80", 95}, std::nullopt},
      {"nothing", {"", 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lumivane::ocrCandidate(c.line, texts), c.shown);
  }
}

}  // namespace
