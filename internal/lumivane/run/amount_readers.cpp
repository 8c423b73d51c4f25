/*
 * Settles what a drawn amount shows by comparing its box with candidate texts, either drawn in a
 * bitmap font or matched against an OCR read. Both ways fill the same TraceAmount: shown on
 * success, otherwise a reason in unread. AmountReaders keeps the fonts and the OCR engine from one
 * amount to the next, and the bitmap-font way counts on the declared text being the first
 * candidate.
 */
#include "lumivane/run/amount_readers.hpp"

#include <algorithm>
#include <cstdio>

#include "lumivane/image/text_match.hpp"
#include "lumivane/visual/amount_format.hpp"

namespace lumivane {

namespace {

std::string scoreText(double s) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", s);
  return text;
}

// The text as compared with an OCR read: every kind of space left out, since
// the engine sees none of them and may see a gap where there is none.
std::string withoutSpaces(std::string_view text) {
  std::string out = visual::normalizedAmountText(text);
  std::erase(out, ' ');
  return out;
}

}  // namespace

Result<const image::BitmapFont*> AmountReaders::font(const std::string& path) {
  auto it = fonts_.find(path);
  if (it == fonts_.end()) {
    // Failed loads are stored too and count towards the limit, while a path already in the map is
    // still answered once the limit is reached.
    if (fonts_.size() == kBitmapFontsPerRun) {
      return platform::fail("the run has loaded " + std::to_string(kBitmapFontsPerRun) +
                            " bitmap fonts already, and loads no more");
    }
    auto loaded = image::loadBitmapFont(root_, path);
    Result<std::unique_ptr<image::BitmapFont>> kept =
        loaded ? Result<std::unique_ptr<image::BitmapFont>>(std::make_unique<image::BitmapFont>(std::move(*loaded)))
               : platform::fail(loaded.error());
    it = fonts_.emplace(path, std::move(kept)).first;
  }
  if (!it->second) return platform::fail(it->second.error());
  return it->second->get();
}

ocr::LineReader* AmountReaders::lineReader(std::string& why) {
  // The optional says whether opening was tried, the Result inside it how that went, so a failure
  // is reported again without a second attempt.
  if (!reader_) reader_.emplace(ocr::LineReader::open());
  if (!*reader_) {
    why = (*reader_).error().text();
    return nullptr;
  }
  return &**reader_;
}

void settleOnCandidate(std::span<const std::string> texts, std::span<const double> scores, TraceAmount& a) {
  const auto pick = image::pickText(scores);
  // The score is kept whether or not a candidate is accepted.
  a.score = pick.bestScore;
  if (pick.shown) {
    a.shown = texts[*pick.shown];
    return;
  }
  a.unread = "no candidate is clearly shown: the best, " + texts[pick.best] + ", scores " + scoreText(pick.bestScore) +
             " (at least " + scoreText(image::kTextMatchThreshold) + " needed), the next " + scoreText(pick.runnerUp);
}

void readWithAtlas(AmountReaders& readers, const image::Rgba& box, std::span<const std::string> texts, TraceAmount& a) {
  auto font = readers.font(a.font);
  if (!font) {
    a.unread = "the bitmap font " + a.font + " is not used: " + font.error().text();
    return;
  }
  std::vector<image::Rgba> rendered;
  for (const auto& t : texts) {
    auto drawn = image::renderBitmapText(**font, t);
    if (!drawn) {
      // The font cannot draw a candidate: then the box cannot show it either,
      // unless it is the text the page says it drew.
      if (t == texts.front()) {
        a.unread = "the declared text cannot be drawn in " + a.font + ": " + drawn.error().text();
        return;
      }
      // The empty image keeps rendered in step with texts, since scores are matched to texts by
      // index.
      rendered.emplace_back();
      continue;
    }
    rendered.push_back(std::move(drawn->image));
  }
  settleOnCandidate(texts, image::textScores(box, rendered), a);
}

std::optional<std::size_t> ocrCandidate(const ocr::OcrLine& line, std::span<const std::string> texts) {
  // The limit itself passes: 60 is enough and 59 is not.
  if (line.confidence < kOcrConfidence) return std::nullopt;
  const std::string read = withoutSpaces(line.text);
  if (read.empty()) return std::nullopt;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (withoutSpaces(texts[i]) == read) return i;
  }
  return std::nullopt;
}

void readWithOcr(AmountReaders& readers, const image::Rgba& box, std::span<const std::string> texts, TraceAmount& a) {
  std::string why;
  ocr::LineReader* reader = readers.lineReader(why);
  if (reader == nullptr) {
    a.unread = "no OCR to read it with: " + why;
    return;
  }
  auto line = reader->readLine(box);
  if (!line) {
    a.unread = "OCR could not read the box: " + line.error().text();
    return;
  }
  // Kept even when the read is refused below; a confidence of 80 becomes 0.8.
  a.score = line->confidence / 100.0;
  if (auto shown = ocrCandidate(*line, texts)) {
    a.shown = texts[*shown];
    return;
  }
  if (line->text.empty()) {
    a.unread = "OCR read no text";
    return;
  }
  // ocrCandidate() gives the same empty answer for low confidence and for no match, so the match
  // is made again to name the right cause: a match at 45 is reported as under the 60 needed.
  const bool candidate =
      std::ranges::any_of(texts, [&](const std::string& t) { return withoutSpaces(t) == withoutSpaces(line->text); });
  a.unread =
      "OCR read \"" + line->text + "\" with confidence " + std::to_string(line->confidence) +
      (candidate ? ", under the " + std::to_string(kOcrConfidence) + " needed" : ", which is none of the candidates");
}

}  // namespace lumivane
