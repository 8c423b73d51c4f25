#include "lumivane/ocr/line_reader.hpp"

#include <tesseract/baseapi.h>

#include <cstdlib>
#include <system_error>

#include "lumivane/ocr/binarise.hpp"

// The OpenMP runtime's own entry point (libgomp, linked with the engine),
// declared here rather than through omp.h, which is each compiler's own.
extern "C" void omp_set_max_active_levels(int levels);

namespace lumivane::ocr {

const Error ErrOcr{"ocr: cannot read the line"};

namespace {

// Where Debian's tesseract-ocr-eng puts the models (5.x, and 4.x before it),
// and the upstream default.
constexpr const char* kTessdataFolders[] = {
    "/usr/share/tesseract-ocr/5/tessdata",
    "/usr/share/tesseract-ocr/4.00/tessdata",
    "/usr/share/tessdata",
};
// Ground around the text: the engine's line finder misses glyphs that
// touch the picture's edge.
constexpr std::int64_t kMargin = 10;
// Screen text carries no resolution; the value the engine assumes for
// such images, given outright so that it does not guess one (and say so
// on stderr).
constexpr int kSourceDpi = 300;

bool hasModel(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::is_regular_file(folder / (std::string(kLanguage) + ".traineddata"), ec);
}

std::string trimmed(const char* text) {
  std::string s = text == nullptr ? "" : text;
  const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && blank(s[start])) ++start;
  return s.substr(start);
}

}  // namespace

Result<std::filesystem::path> findTessdata() {
  std::string looked;
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0') {
    for (const std::filesystem::path& folder :
         {std::filesystem::path(prefix), std::filesystem::path(prefix) / "tessdata"}) {
      if (hasModel(folder)) return folder;
      looked += folder.string() + ", ";
    }
  }
  for (const char* folder : kTessdataFolders) {
    if (hasModel(folder)) return std::filesystem::path(folder);
    looked += std::string(folder) + ", ";
  }
  looked.resize(looked.size() - 2);
  return platform::fail(platform::wrapReason(
      ErrOcr, "no " + std::string(kLanguage) + ".traineddata in " + looked + " (install tesseract-ocr-eng)"));
}

void LineReader::End::operator()(tesseract::TessBaseAPI* api) const {
  api->End();
  delete api;
}

LineReader::LineReader(std::unique_ptr<tesseract::TessBaseAPI, End> api) : api_(std::move(api)) {}
LineReader::LineReader(LineReader&&) noexcept = default;
LineReader& LineReader::operator=(LineReader&&) noexcept = default;
LineReader::~LineReader() = default;

Result<LineReader> LineReader::open(const std::filesystem::path& tessdata) {
  std::filesystem::path folder = tessdata;
  if (folder.empty()) {
    LV_ASSIGN_OR_RETURN(folder, findTessdata());
  }
  // Debian's engine splits its network's work over OpenMP threads. A line
  // is too small to gain from them, and on a loaded machine (browsers and
  // other workers beside it) a parallel region waits for its slowest
  // thread: one read took seconds. The process's OpenMP is the engine's
  // alone, so its parallel regions are made to run on the calling thread.
  omp_set_max_active_levels(0);
  std::unique_ptr<tesseract::TessBaseAPI, End> api(new tesseract::TessBaseAPI());
  // No engine variable is set here: some (debug_file among them) are the
  // process's, not the engine's, and would race between readers.
  if (api->Init(folder.c_str(), kLanguage, tesseract::OEM_LSTM_ONLY) != 0) {
    return platform::fail(platform::wrapReason(
        ErrOcr, "the " + std::string(kLanguage) + " model in " + folder.string() + " does not load"));
  }
  api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  return LineReader(std::move(api));
}

Result<OcrLine> LineReader::readLine(const image::Rgba& crop) {
  if (crop.width < 0 || crop.height < 0 ||
      crop.pixels.size() != static_cast<std::size_t>(crop.width) * static_cast<std::size_t>(crop.height) * 4) {
    return platform::fail(platform::wrapReason(ErrOcr, "the crop's pixels do not match its size"));
  }
  if (crop.width > kMaxCropWidth || crop.height > kMaxCropHeight) {
    return platform::fail(platform::wrapReason(ErrOcr, "the crop is larger than a line"));
  }
  if (crop.width == 0 || crop.height == 0) return OcrLine{};
  const GreyImage grey = upscale(greyOf(crop), kUpscale);
  const std::optional<std::uint8_t> threshold = otsuThreshold(grey);
  if (!threshold) return OcrLine{};
  const GreyImage page = binarise(grey, *threshold, kMargin);

  OcrLine line;
  // Single-line mode first (the measured setting); its layout analysis
  // drops some heavy, widely spaced lines whole (the engine fixture's
  // outlined meter read as nothing), which raw-line mode, skipping that
  // analysis, reads.
  for (const auto mode : {tesseract::PSM_SINGLE_LINE, tesseract::PSM_RAW_LINE}) {
    api_->SetPageSegMode(mode);
    api_->SetImage(page.pixels.data(), static_cast<int>(page.width), static_cast<int>(page.height), 1,
                   static_cast<int>(page.width));
    api_->SetSourceResolution(kSourceDpi);
    if (api_->Recognize(nullptr) != 0) {
      api_->Clear();
      return platform::fail(platform::wrapReason(ErrOcr, "the engine failed"));
    }
    const std::unique_ptr<char[]> text(api_->GetUTF8Text());
    line = OcrLine{trimmed(text.get()), 0};
    if (!line.text.empty()) line.confidence = api_->MeanTextConf();
    api_->Clear();
    if (!line.text.empty()) break;
  }
  return line;
}

}  // namespace lumivane::ocr
