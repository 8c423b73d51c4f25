#pragma once
// One line of text read off a crop of a frame by Tesseract's LSTM engine:
// for amounts no other reading reaches (text the page cannot name a font
// for). The reading is no gate on its own: misreads into another
// well-formed amount are common, so its confidence goes with its text.
#include <filesystem>
#include <memory>
#include <string>

#include "lumivane/image/rgba.hpp"
#include "platform/error.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace lumivane::ocr {

using platform::Error;
using platform::Result;

// Read settings measured on amounts of four games: a line crop upscaled
// twice, binarised by Otsu's threshold, read as one line (Tesseract's page
// segmentation mode 7) with the English LSTM model, and as a raw line
// (mode 13) when that finds no text. Whitelists and bright-text
// binarisation helped some crops and broke others.
inline constexpr int kUpscale = 2;
inline constexpr const char* kLanguage = "eng";
// A line of text is at most a few hundred pixels high and a screen wide;
// more is no line, and would cost the reader seconds.
inline constexpr std::int64_t kMaxCropWidth = 4096;
inline constexpr std::int64_t kMaxCropHeight = 512;

extern const Error ErrOcr;  // "ocr: cannot read the line"

struct OcrLine {
  std::string text;    // UTF-8, trimmed of blanks at either end
  int confidence = 0;  // Tesseract's mean word confidence, 0 to 100; 0 when no text
};

// The folder holding kLanguage's model: $TESSDATA_PREFIX (or its tessdata/)
// when it has one, else Debian's folders. ErrOcr naming where it looked.
Result<std::filesystem::path> findTessdata();

// One Tesseract engine, loaded once and used for many reads. Engines of
// separate readers share nothing, so each thread may own one; one reader
// is not to be used from two threads at once.
class LineReader {
 public:
  // `tessdata` empty: findTessdata().
  static Result<LineReader> open(const std::filesystem::path& tessdata = {});

  LineReader(LineReader&&) noexcept;
  LineReader& operator=(LineReader&&) noexcept;
  ~LineReader();

  // The text on `crop` (RGBA, transparent pixels taken as black) and how
  // sure the engine is. A crop with nothing on it (no pixels, or one shade
  // throughout) reads as no text with confidence 0, not an error; ErrOcr
  // for a buffer that does not match its size, one over the caps, or an
  // engine failure.
  Result<OcrLine> readLine(const image::Rgba& crop);

 private:
  struct End {
    void operator()(tesseract::TessBaseAPI* api) const;
  };
  explicit LineReader(std::unique_ptr<tesseract::TessBaseAPI, End> api);
  std::unique_ptr<tesseract::TessBaseAPI, End> api_;
};

}  // namespace lumivane::ocr
