#pragma once
// Drawn amounts read from a frame's pixels without the browser: with the
// game's own bitmap font (its descriptor and atlas pages in the front-end),
// or, for a box the page names no font for, by OCR. Both judge only through
// the candidate texts (amount_render.hpp): OCR misreads into other
// well-formed amounts, so what it reads counts only when it is exactly one
// candidate and the engine is sure of it.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lumivane/image/bitmap_font.hpp"
#include "lumivane/image/rgba.hpp"
#include "lumivane/ocr/line_reader.hpp"
#include "lumivane/trace/run_trace.hpp"

namespace lumivane {

using platform::Result;

// A run loads at most this many bitmap fonts: a game draws its amounts in
// one or two, and every font is a page of pixels the worker holds.
inline constexpr std::size_t kBitmapFontsPerRun = 4;
// OCR's confidence (0 to 100) from which a read that is exactly one
// candidate counts as the box showing it. Measured on the engine fixture's
// outlined 30 px meter, 40 runs of 4 profiles, quiet and loaded: the right
// text read at 80 (de/EUR desktop), 23 to 29 (en-US/USD) and 0 (de/EUR
// phone); a build drawing ten times the win read exactly as that candidate
// at 70 to 71. No correct box read as another candidate. The engine's
// confidence says little below that gap, so below it nothing is judged.
inline constexpr int kOcrConfidence = 60;

// The fonts and the OCR engine of one run, each loaded on first use and
// kept, failures too, so that a refused font or a missing model costs one
// attempt a run.
class AmountReaders {
 public:
  explicit AmountReaders(std::filesystem::path frontendRoot = {}) : root_(std::move(frontendRoot)) {}

  // The bitmap font whose descriptor is at `path` in the front-end.
  Result<const image::BitmapFont*> font(const std::string& path);
  ocr::LineReader* lineReader(std::string& why);

 private:
  std::filesystem::path root_;
  std::map<std::string, Result<std::unique_ptr<image::BitmapFont>>, std::less<>> fonts_;
  std::optional<Result<ocr::LineReader>> reader_;
};

// Settles `a` from the candidates' scores: `shown` is the candidate the box
// clearly shows, or `unread` says the best and the next scores.
void settleOnCandidate(std::span<const std::string> texts, std::span<const double> scores, TraceAmount& a);

// The box (the frame's pixels inside the declared box) compared with each
// candidate drawn in the bitmap font `a.font` names.
void readWithAtlas(AmountReaders& readers, const image::Rgba& box, std::span<const std::string> texts, TraceAmount& a);

// The candidate an OCR read is: the one equal to its text, spaces of every
// kind ignored, when the confidence reaches kOcrConfidence; else nothing.
std::optional<std::size_t> ocrCandidate(const ocr::OcrLine& line, std::span<const std::string> texts);

// The box read by OCR, judged through the candidates as ocrCandidate says.
void readWithOcr(AmountReaders& readers, const image::Rgba& box, std::span<const std::string> texts, TraceAmount& a);

}  // namespace lumivane
