#pragma once
// Bitmap fonts as games ship them (an AngelCode BMFont descriptor, text or
// XML, with its page PNGs beside it), and text drawn with one at the font's
// own size: the picture a game's bitmap text shows, to compare with a frame.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumivane/image/rgba.hpp"
#include "platform/error.hpp"

namespace lumivane::image {

using platform::Error;
using platform::Result;

// A font's descriptor is a few hundred bytes a glyph line, kernings less; a
// megabyte holds thousands of both, far beyond the digits and letters of a
// game's totals.
inline constexpr std::size_t kMaxBitmapFontFileBytes = 1 << 20;
// Totals fonts fit one page, packers' defaults two; more is no amount font.
inline constexpr std::size_t kMaxBitmapFontPages = 4;
// An atlas page of 2048 x 2048 compresses to well under this.
inline constexpr std::size_t kMaxBitmapFontPageBytes = 16 << 20;
inline constexpr std::size_t kMaxBitmapFontGlyphs = 4096;
inline constexpr std::size_t kMaxBitmapFontKernings = 65536;
// An amount on screen is a few dozen characters; a longer text is no amount.
inline constexpr std::size_t kMaxBitmapTextCodePoints = 256;

extern const Error ErrBitmapFont;  // "image: not a bitmap font that can be used"
extern const Error ErrBitmapText;  // "image: text the bitmap font cannot draw"

// One glyph: its cell on a page, where the cell goes relative to the pen
// (xoffset right, yoffset down from the line's top) and how far the pen then
// moves. `channel` is the descriptor's chnl: 15 for a full RGBA cell, else
// the one channel (1 blue, 2 green, 4 red, 8 alpha) that holds its coverage.
struct BitmapGlyph {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  std::int64_t xoffset = 0, yoffset = 0, xadvance = 0;
  std::size_t page = 0;
  int channel = 15;
  friend bool operator==(const BitmapGlyph&, const BitmapGlyph&) = default;
};

// What a descriptor says, before its pages are read.
struct BitmapFontMetrics {
  std::string face;
  std::int64_t lineHeight = 0, base = 0;
  std::vector<std::string> pageFiles;  // by page id, as the descriptor names them
  std::map<std::uint32_t, BitmapGlyph> glyphs;
  // (first, second) code points: what to add to the pen between the two.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::int64_t> kernings;
  friend bool operator==(const BitmapFontMetrics&, const BitmapFontMetrics&) = default;
};

struct BitmapFont {
  BitmapFontMetrics metrics;
  std::vector<Rgba> pages;  // by page id, each glyph's cell within its page
};

// The descriptor's text (BMFont text, or XML when it starts with '<'),
// ErrBitmapFont when it is malformed, lacks what drawing needs, or is over
// the caps above. The binary form is not read.
Result<BitmapFontMetrics> parseBitmapFontDescriptor(std::string_view text);

// The descriptor at `relativePath` under `frontendRoot` and its pages, named
// relative to the descriptor's folder. Every path is page input: absolute
// paths, "..", and anything resolving outside the root (through symbolic
// links too) are refused, as are files over the caps, malformed descriptors
// and pages, missing pages, and glyph cells outside their page; all as
// ErrBitmapFont, naming the file.
Result<BitmapFont> loadBitmapFont(const std::filesystem::path& frontendRoot, std::string_view relativePath);

struct BitmapText {
  // The text in the page's colours on transparent pixels.
  Rgba image;
  // The line box (the pen's travel by the font's line height, its top at
  // the line's top) within `image`, which grows past it wherever a glyph's
  // cell reaches out. The baseline is lineBox.y + metrics.base.
  Rect lineBox;
};

// Draws UTF-8 `text` as the game's engine lays it out: each glyph at the pen
// plus its offsets, the pen moved by its advance and by the kerning of each
// pair. ErrBitmapText, naming the character, when the font has no glyph for
// one (the text cannot be drawn), or when the text is not UTF-8, empty, or
// too long.
Result<BitmapText> renderBitmapText(const BitmapFont& font, std::string_view utf8);

}  // namespace lumivane::image
