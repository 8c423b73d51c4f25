/*
 * Turns a descriptor and its page images into a font ready for drawing, then lays out one line of
 * text with it and paints the picture. loadBitmapFont opens the root once; the descriptor and its
 * pages go through the same path check and capped read, and the font is returned only after its
 * glyph cells are known to fit the decoded pages. renderBitmapText relies on that, since it copies
 * cell pixels without testing bounds. It works in two passes: the first walks the pen and measures
 * the extent, the second blends the cells, in text order, onto a transparent image of that size.
 */
#include "lumivane/image/bitmap_font.hpp"

#include <algorithm>
#include <cstdio>

#include "lumivane/image/png.hpp"
#include "platform/confined_dir.hpp"
#include "platform/utf8.hpp"

namespace lumivane::image {

const Error ErrBitmapText{"image: text the bitmap font cannot draw"};

namespace {

Error refused(std::string_view file, std::string_view reason) {
  return platform::wrapReason(ErrBitmapFont, std::string(file) + ": " + std::string(reason));
}

// A path the page gave: relative, with no ".." anywhere, so that it names a
// file under the front-end's root as written. The confined open then also
// refuses links that lead out.
Result<void> checkRelative(std::string_view path) {
  if (path.empty()) return platform::fail(refused(path, "empty path"));
  if (path.find('\0') != std::string_view::npos) return platform::fail(refused("(path)", "NUL in path"));
  if (path.front() == '/') return platform::fail(refused(path, "absolute path"));
  // Walks the pieces between slashes, so only a whole piece equal to ".." is refused: "a/../b"
  // fails on its second piece, while "a..b" passes. After a trailing slash start equals the size,
  // where substr still gives an empty piece.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return platform::fail(refused(path, "\"..\" in path"));
    start = end + 1;
  }
  return {};
}

Result<std::string> readBeneath(const platform::ConfinedDir& root, std::string_view path, std::size_t cap) {
  LV_TRY(checkRelative(path));
  auto bytes = root.readRegularFile(path, cap);
  if (!bytes) return platform::fail(refused(path, bytes.error().text()));
  return bytes;
}

// Expects one decoded page per page id. The parser has kept g.page below the page count and the
// coordinates non-negative and small, so the index holds and the sums cannot overflow. A cell may
// end exactly at the edge: x=250 with width=6 fits a page 256 wide, width=7 does not.
Result<void> checkCells(const BitmapFont& font, std::string_view descriptor) {
  for (const auto& [id, g] : font.metrics.glyphs) {
    const Rgba& page = font.pages[g.page];
    if (g.x + g.width > page.width || g.y + g.height > page.height) {
      return platform::fail(refused(descriptor, "char " + std::to_string(id) + " lies outside its page"));
    }
  }
  return {};
}

std::string describe(std::uint32_t cp) {
  std::string glyph;
  platform::utf8::append(glyph, cp);
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  return "'" + glyph + "' (" + code + ")";
}

Result<std::vector<std::uint32_t>> codePoints(std::string_view text) {
  // Checked before the loop, which steps by sequence lengths and so needs whole, well-formed
  // sequences.
  if (!platform::utf8::valid(text)) return platform::fail(platform::wrapReason(ErrBitmapText, "not UTF-8"));
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = platform::utf8::sequenceLength(text, i);
    out.push_back(platform::utf8::decode(text, i, n));
    i += n;
  }
  if (out.empty()) return platform::fail(platform::wrapReason(ErrBitmapText, "empty text"));
  if (out.size() > kMaxBitmapTextCodePoints)
    return platform::fail(platform::wrapReason(ErrBitmapText, "text too long"));
  return out;
}

// Points into the font's glyph map, so it must not outlive the font.
struct Placed {
  const BitmapGlyph* glyph;
  std::int64_t x, y;  // the cell's top-left, relative to the line box
};

// Source over destination, straight alpha, as a canvas draws overlapping
// glyphs (a negative kerning makes neighbours' cells overlap).
void blend(std::uint8_t* dst, const std::uint8_t src[4]) {
  const int sa = src[3];
  // Leaves the destination as it is, and keeps outA above zero for the division below.
  if (sa == 0) return;
  // White at alpha 128 over opaque black: da = 255 * 127 / 255 = 127, outA = 255, and the colours
  // become 255 * 128 / 255 = 128.
  const int da = dst[3] * (255 - sa) / 255;
  const int outA = sa + da;
  for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>((src[c] * sa + dst[c] * da) / outA);
  dst[3] = static_cast<std::uint8_t>(outA);
}

// A cell's pixel as RGBA: a packed font keeps one glyph per channel, drawn
// in white with that channel as its coverage.
void cellPixel(const Rgba& page, const BitmapGlyph& g, std::int64_t x, std::int64_t y, std::uint8_t out[4]) {
  const std::uint8_t* p = &page.pixels[static_cast<std::size_t>((g.y + y) * page.width + g.x + x) * 4];
  if (g.channel == 15) {
    std::copy(p, p + 4, out);
    return;
  }
  const int index = g.channel == 1 ? 2 : g.channel == 2 ? 1 : g.channel == 4 ? 0 : 3;
  out[0] = out[1] = out[2] = 255;
  out[3] = p[index];
}

}  // namespace

Result<BitmapFont> loadBitmapFont(const std::filesystem::path& frontendRoot, std::string_view relativePath) {
  auto root = platform::ConfinedDir::open(frontendRoot.string());
  if (!root) return platform::fail(platform::wrapReason(ErrBitmapFont, root.error().text()));
  LV_ASSIGN_OR_RETURN(const std::string descriptor, readBeneath(*root, relativePath, kMaxBitmapFontFileBytes));
  auto metrics = parseBitmapFontDescriptor(descriptor);
  if (!metrics) {
    // The parser's reason, now said of the file it came from.
    std::string_view reason = metrics.error().text();
    // refused() puts ErrBitmapFont's text in front again, so the parser's copy and its ": " come
    // off first.
    if (reason.starts_with(ErrBitmapFont.text() + ": ")) reason.remove_prefix(ErrBitmapFont.text().size() + 2);
    return platform::fail(refused(relativePath, reason));
  }
  BitmapFont font{std::move(*metrics), {}};

  // The slash stays with the folder: "fonts/a.fnt" gives "fonts/", and page "a_0.png" is read as
  // "fonts/a_0.png". With no slash the folder is empty.
  const std::size_t slash = relativePath.rfind('/');
  const std::string folder(slash == std::string_view::npos ? "" : relativePath.substr(0, slash + 1));
  for (const std::string& file : font.metrics.pageFiles) {
    // Refused as written, before it is joined to the descriptor's folder.
    LV_TRY(checkRelative(file));
    const std::string path = folder + file;
    LV_ASSIGN_OR_RETURN(const std::string png, readBeneath(*root, path, kMaxBitmapFontPageBytes));
    auto page = decodePNG(png);
    if (!page) return platform::fail(refused(path, page.error().text()));
    font.pages.push_back(std::move(*page));
  }
  LV_TRY(checkCells(font, relativePath));
  return font;
}

Result<BitmapText> renderBitmapText(const BitmapFont& font, std::string_view utf8) {
  LV_ASSIGN_OR_RETURN(const std::vector<std::uint32_t> text, codePoints(utf8));
  const BitmapFontMetrics& m = font.metrics;
  std::vector<Placed> placed;
  std::int64_t pen = 0;
  // The extent starts as the line's full height, so low glyphs still get a picture as tall as the
  // line.
  std::int64_t left = 0, top = 0, right = 0, bottom = m.lineHeight;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto found = m.glyphs.find(text[i]);
    if (found == m.glyphs.end()) {
      return platform::fail(platform::wrapReason(ErrBitmapText, "the font has no glyph for " + describe(text[i])));
    }
    if (i > 0) {
      if (const auto k = m.kernings.find({text[i - 1], text[i]}); k != m.kernings.end()) pen += k->second;
    }
    const BitmapGlyph& g = found->second;
    const Placed p{&g, pen + g.xoffset, g.yoffset};
    // An empty cell, such as a space may have, moves the pen but must not stretch the picture by
    // its offsets.
    if (g.width > 0 && g.height > 0) {
      left = std::min(left, p.x);
      top = std::min(top, p.y);
      right = std::max(right, p.x + g.width);
      bottom = std::max(bottom, p.y + g.height);
      placed.push_back(p);
    }
    pen += g.xadvance;
  }
  // The last advance may carry the pen past the last cell, and negative advances may carry it left
  // of the start; the line box must fit either way.
  right = std::max(right, pen);
  left = std::min(left, pen);

  BitmapText out;
  out.image.width = right - left;
  out.image.height = bottom - top;
  if (out.image.width <= 0 || out.image.height <= 0 || out.image.width > kMaxEdge || out.image.height > kMaxEdge) {
    return platform::fail(platform::wrapReason(ErrBitmapText, "the text's picture is empty or too large"));
  }
  // One glyph with xoffset=-2, width=10 and xadvance=9 gives left=-2 and right=9: the image is 11
  // wide and the line box starts at x=2, 9 wide.
  out.lineBox = Rect{-left, -top, std::max<std::int64_t>(pen, 0), m.lineHeight};
  out.image.pixels.assign(static_cast<std::size_t>(out.image.width * out.image.height * 4), 0);
  for (const Placed& p : placed) {
    const Rgba& page = font.pages[p.glyph->page];
    for (std::int64_t y = 0; y < p.glyph->height; ++y) {
      for (std::int64_t x = 0; x < p.glyph->width; ++x) {
        std::uint8_t src[4];
        cellPixel(page, *p.glyph, x, y, src);
        const std::int64_t dx = p.x - left + x, dy = p.y - top + y;
        blend(&out.image.pixels[static_cast<std::size_t>(dy * out.image.width + dx) * 4], src);
      }
    }
  }
  return out;
}

}  // namespace lumivane::image
