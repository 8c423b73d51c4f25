// The differing regions of two runs' frames: for each frame both folders
// hold, compared with the default options, one line with how many pixels
// differ, whether the share alone would fail it, and the largest region
// that looks like a changed character and the largest that does not.
//
//   frame_regions FOLDER_A FOLDER_B
#include <filesystem>
#include <iostream>
#include <string>

#include "lumivane/image/compare.hpp"
#include "lumivane/image/png.hpp"
#include "platform/files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lumivane::image;

std::string describe(const std::optional<Region>& r) {
  if (!r) return "-";
  return std::to_string(r->pixels) + "px/" + std::to_string(r->box.width) + "x" + std::to_string(r->box.height) +
         "/fill " + std::to_string(r->fill()).substr(0, 4);
}

std::optional<Rgba> load(const std::string& path) {
  auto bytes = platform::readFileCapped(path, kMaxPNGBytes + 1);
  if (!bytes) return std::nullopt;
  auto image = decodePNG(*bytes);
  if (!image) return std::nullopt;
  return std::move(*image);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: frame_regions FOLDER_A FOLDER_B\n";
    return 2;
  }
  std::error_code ec;
  for (fs::directory_iterator it(argv[1], ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".png") continue;
    const std::string name = it->path().filename().string();
    const auto a = load(it->path().string());
    const auto b = load(std::string(argv[2]) + "/" + name);
    if (!a || !b) continue;
    const Comparison c = compare(*a, *b, {});
    CompareOptions shareOnly;
    shareOnly.judgeRegions = false;
    const bool shareFails = !compare(*a, *b, shareOnly).passed;
    std::cout << name << " differing " << c.differing << " share " << (shareFails ? "fails" : "passes") << " glyph "
              << describe(c.glyph) << " other " << describe(c.largestOther) << " verdict "
              << (c.passed ? "pass" : "fail") << "\n";
  }
  return 0;
}
