/*
 * Feeds image crops to LineReader and checks the text, the confidence and the errors that come
 * back. Good crops go from lineCrop, which loads and decodes a stored PNG, through readLine to a
 * comparison with the text listed in kLines. kSure separates the two outcomes of a successful
 * read: drawn amounts must score at least that much, while blank crops must still succeed but
 * score less. Malformed or oversized buffers, and a folder without the model, must give ErrOcr
 * instead. No reader is shared between tests, and the last test opens one inside each thread.
 */
#include "lumivane/ocr/line_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lumivane/image/png.hpp"
#include "platform/files.hpp"

namespace {

using namespace lumivane;
using lumivane::ocr::LineReader;
using lumivane::ocr::OcrLine;

// Lines Chromium drew (tests/fixtures/ocr-lines/README.md): amounts at a
// desktop and a phone size, light on dark as games draw them and dark on
// light.
struct Line {
  const char* file;
  std::string text;
};
const std::vector<Line> kLines = {
    {"desktop-de-win", "0,80 €"}, {"desktop-de-total", "1.234,50 €"}, {"desktop-en-total", "TOTAL WIN $12.50"},
    {"phone-en-win", "$23.50"},   {"phone-de-win", "0,80 €"},
};
// Between the weakest right read of these lines (57, the phone's "0,80 €")
// and what noise scores (28 for a speck read as ":").
constexpr int kSure = 50;

image::Rgba lineCrop(const std::string& name) {
  auto png =
      platform::readFileCapped(LUMIVANE_SOURCE_DIR "/tests/fixtures/ocr-lines/" + name + ".png", image::kMaxPNGBytes);
  // Both checks record a failure without stopping, because a function that returns a value cannot
  // use ASSERT. A missing file therefore continues as empty bytes, then as an empty image, and the
  // caller still gets a crop.
  EXPECT_TRUE(png) << png.error().text();
  auto crop = image::decodePNG(png.value_or(""));
  EXPECT_TRUE(crop) << crop.error().text();
  return crop.value_or(image::Rgba{});
}

LineReader openReader() {
  auto reader = LineReader::open();
  if (!reader) ADD_FAILURE() << reader.error().text();
  return std::move(*reader);
}

TEST(LineReader, ReadsAmountsDrawnByTheBrowserAtDesktopAndPhoneSizes) {
  LineReader reader = openReader();
  for (const Line& line : kLines) {
    SCOPED_TRACE(line.file);
    auto read = reader.readLine(lineCrop(line.file));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->text, line.text);
    EXPECT_GE(read->confidence, kSure);
  }
}

TEST(LineReader, ABlankCropReadsAsNothingWithNoConfidence) {
  struct Case {
    const char* name;
    image::Rgba crop;
  };
  const auto plain = [](std::int64_t w, std::int64_t h, std::uint8_t v, std::uint8_t a) {
    image::Rgba crop{w, h, {}};
    for (std::int64_t i = 0; i < w * h; ++i) crop.pixels.insert(crop.pixels.end(), {v, v, v, a});
    return crop;
  };
  image::Rgba speck = plain(40, 20, 0, 255);
  // Pixels are stored row by row with four bytes each, so x 20, y 10 starts at byte (10 * 40 + 20)
  // * 4 = 1680, its red channel.
  speck.pixels[(10 * 40 + 20) * 4] = 255;  // one lit pixel of red: noise, not text
  const std::vector<Case> cases = {
      {"no pixels", image::Rgba{}},
      {"one shade", plain(120, 30, 40, 255)},
      {"transparent", plain(120, 30, 255, 0)},
      {"a speck", speck},
  };
  LineReader reader = openReader();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = reader.readLine(c.crop);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_LT(read->confidence, kSure) << read->text;
  }
}

TEST(LineReader, BuffersThatAreNoLineAreErrors) {
  // The first buffer holds 399 bytes where 10 by 10 pixels need 400. The other two have the right
  // byte count for their size and are one pixel too wide or too high, so only the size limit can
  // reject them.
  const std::vector<image::Rgba> crops = {
      image::Rgba{10, 10, std::vector<std::uint8_t>(10 * 10 * 4 - 1)},
      image::Rgba{ocr::kMaxCropWidth + 1, 1, std::vector<std::uint8_t>((ocr::kMaxCropWidth + 1) * 4)},
      image::Rgba{1, ocr::kMaxCropHeight + 1, std::vector<std::uint8_t>((ocr::kMaxCropHeight + 1) * 4)},
  };
  LineReader reader = openReader();
  for (const image::Rgba& crop : crops) {
    auto read = reader.readLine(crop);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().is(ocr::ErrOcr));
  }
}

TEST(LineReader, AFolderWithoutTheModelIsAnError) {
  auto reader = LineReader::open(LUMIVANE_SOURCE_DIR "/tests/fixtures/ocr-lines");
  ASSERT_FALSE(reader);
  EXPECT_TRUE(reader.error().is(ocr::ErrOcr));
}

// Readers on separate threads share nothing: each reads as it would alone.
TEST(LineReader, ReadersOnSeparateThreadsReadAsAlone) {
  constexpr int kThreads = 3;
  std::vector<image::Rgba> crops;
  for (const Line& line : kLines) crops.push_back(lineCrop(line.file));
  std::vector<std::vector<std::string>> texts(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto reader = LineReader::open();
      // A reader that fails to open leaves this thread's list empty, which the comparison with the
      // ten expected strings then reports. Each thread writes only its own element of the presized
      // vector, so no lock is needed.
      if (!reader) return;
      for (int round = 0; round < 2; ++round) {
        for (const image::Rgba& crop : crops) {
          auto read = reader->readLine(crop);
          texts[t].push_back(read ? read->text : "error: " + read.error().text());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> expected;
  for (int round = 0; round < 2; ++round) {
    for (const Line& line : kLines) expected.push_back(line.text);
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(texts[t], expected) << "thread " << t;
}

}  // namespace
