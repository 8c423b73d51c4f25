/*
 * Checks reading a bitmap font's descriptor in its text and XML forms, loading it with its page
 * images from disk, and drawing text with it. A tiny page of flat colours and a five-glyph
 * descriptor are shared: the drawing tests join them in memory, while the file tests write them
 * below a temporary folder. Parsing, loading and drawing are tested for their results and for
 * their refusals, and a refusal must have the right error kind as well as the expected words. The
 * last test loads a font kept with the sources and draws amounts with it.
 */
#include "lumivane/image/bitmap_font.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "lumivane/image/png.hpp"
#include "platform/files.hpp"
#include "synthetic.hpp"

namespace {

using namespace lumivane::image;
using namespace lumivane::image::testing;

// The page and the expected images both start from this colour, so wherever no glyph lands the
// drawn image must be fully transparent.
constexpr Colour kClear{0, 0, 0, 0};
constexpr Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

// An 8 x 4 page of solid cells, so that every drawn pixel says which glyph
// put it there: A red, B green, C blue, and D's cell for a font that packs
// glyphs into channels (its red channel, 128, is D's coverage).
Rgba tinyPage() {
  Rgba page = canvas(8, 4, kClear);
  // Rectangles are x, y, width, height and must match the cells in the descriptors below: this one
  // is char 65 with x=0 y=0 width=2 height=3.
  fill(page, {0, 0, 2, 3}, kRed);
  fill(page, {2, 0, 3, 2}, kGreen);
  fill(page, {5, 0, 1, 1}, kBlue);
  // The four channels differ so that reading the wrong one shows: coverage taken from green, blue
  // or alpha would come out as 7, 9 or 200 instead of 128.
  fill(page, {6, 0, 2, 2}, {128, 7, 9, 200});
  return page;
}

// The offsets and advances are chosen so that each drawing case can be worked out by hand. The
// space has an empty cell and only an advance, and the extra blanks after its id make the parser
// accept runs of spaces between fields.
const std::string kTinyText = R"(info face="Tiny Test" size=5
common lineHeight=5 base=4 scaleW=8 scaleH=4 pages=1 packed=0
page id=0 file="tiny.png"
chars count=5
char id=65 x=0 y=0 width=2 height=3 xoffset=1 yoffset=1 xadvance=4 page=0 chnl=15
char id=66 x=2 y=0 width=3 height=2 xoffset=0 yoffset=2 xadvance=3 page=0 chnl=15
char id=67 x=5 y=0 width=1 height=1 xoffset=-2 yoffset=-1 xadvance=1 page=0 chnl=15
char id=68 x=6 y=0 width=2 height=2 xoffset=0 yoffset=0 xadvance=2 page=0 chnl=4
char id=32   x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=2 page=0 chnl=15
kernings count=1
kerning first=65 second=66 amount=-2
)";

// The values must stay equal to those of the text form, since the two parsed results are compared
// whole. The declaration, the comment, the single-quoted file name and the blank before a closing
// slash are spellings the parser has to accept.
const std::string kTinyXml = R"(<?xml version="1.0"?>
<!-- the same font, as packers write it in XML -->
<font>
  <info face="Tiny Test" size="5"/>
  <common lineHeight="5" base="4" scaleW="8" scaleH="4" pages="1" packed="0"/>
  <pages>
    <page id="0" file='tiny.png' />
  </pages>
  <chars count="5">
    <char id="65" x="0" y="0" width="2" height="3" xoffset="1" yoffset="1" xadvance="4" page="0" chnl="15"/>
    <char id="66" x="2" y="0" width="3" height="2" xoffset="0" yoffset="2" xadvance="3" page="0" chnl="15"/>
    <char id="67" x="5" y="0" width="1" height="1" xoffset="-2" yoffset="-1" xadvance="1" page="0" chnl="15"/>
    <char id="68" x="6" y="0" width="2" height="2" xoffset="0" yoffset="0" xadvance="2" page="0" chnl="4"/>
    <char id="32" x="0" y="0" width="0" height="0" xoffset="0" yoffset="0" xadvance="2" page="0" chnl="15"/>
  </chars>
  <kernings count="1"><kerning first="65" second="66" amount="-2"/></kernings>
</font>
)";

// Joins the parsed metrics with the page in memory, so the drawing tests depend on neither PNG
// decoding nor the file system. The page's index in the list, 0, is the page id the glyphs refer
// to.
BitmapFont tinyFont() {
  auto metrics = parseBitmapFontDescriptor(kTinyText);
  EXPECT_TRUE(metrics) << metrics.error().text();
  return BitmapFont{*metrics, {tinyPage()}};
}

TEST(BitmapFont, TextAndXmlDescriptorsSayTheSame) {
  auto text = parseBitmapFontDescriptor(kTinyText);
  auto xml = parseBitmapFontDescriptor(kTinyXml);
  ASSERT_TRUE(text) << text.error().text();
  ASSERT_TRUE(xml) << xml.error().text();
  EXPECT_EQ(*text, *xml);
  EXPECT_EQ(text->face, "Tiny Test");
  EXPECT_EQ(text->glyphs.size(), 5u);
  // The key is the ordered pair, first character then second, so 66 before 65 is a different
  // entry.
  EXPECT_EQ(text->kernings.at({65, 66}), -2);

  // Covers a named, a hexadecimal and a decimal entity: hex 20AC is the euro sign and decimal 36
  // the dollar sign. The page and char elements stand directly under font here, without their
  // pages and chars wrappers.
  auto entities = parseBitmapFontDescriptor(
      R"(<font><info face="A&amp;B&#x20AC;&#36;"/><common lineHeight="1" base="1" pages="1"/>)"
      R"(<page id="0" file="p.png"/><char id="48" x="0" y="0" width="1" height="1" xoffset="0" yoffset="0" xadvance="1"/></font>)");
  ASSERT_TRUE(entities) << entities.error().text();
  EXPECT_EQ(entities->face, "A&B\u20ac$");
  EXPECT_EQ(entities->glyphs.at(48).channel, 15);  // chnl and page may be left out
}

TEST(BitmapFont, DrawsGlyphsAtTheirOffsetsAdvancesAndKerning) {
  struct Fill {
    Rect rect;
    Colour colour;
  };
  struct Case {
    const char* name;
    std::string text;
    std::int64_t width, height;
    // Where the line itself lies within the image: as wide as the advances and as high as
    // lineHeight. It leaves the origin when ink reaches further left or up than the line.
    Rect lineBox;
    std::vector<Fill> fills;  // in drawing order; the rest stays clear
  };
  // In "AB" the pen moves 4 for A, then back 2 for the kerning, so B starts at 2 and the width is
  // 2 + 3 = 5. "BA" has no kerning: A starts at 3, its ink at 3 + 1 = 4, and the width is 3 + 4 =
  // 7. In "A A" the second A starts at 4 + 2 = 6. C's offsets of -2 and -1 add two columns and one
  // row, which moves the line box to (2, 1) in a 3 x 6 image.
  const std::vector<Case> cases = {
      {"one glyph at its offsets; the box runs to its advance", "A", 4, 5, {0, 0, 4, 5}, {{{1, 1, 2, 3}, kRed}}},
      {"a kerned pair overlaps, the later glyph on top",
       "AB",
       5,
       5,
       {0, 0, 5, 5},
       {{{1, 1, 2, 3}, kRed}, {{2, 2, 3, 2}, kGreen}}},
      {"the pair the other way round is not kerned",
       "BA",
       7,
       5,
       {0, 0, 7, 5},
       {{{0, 2, 3, 2}, kGreen}, {{4, 1, 2, 3}, kRed}}},
      {"a blank advances without drawing", "A A", 10, 5, {0, 0, 10, 5}, {{{1, 1, 2, 3}, kRed}, {{7, 1, 2, 3}, kRed}}},
      {"ink left of and above the line box grows the image", "C", 3, 6, {2, 1, 1, 5}, {{{0, 0, 1, 1}, kBlue}}},
      {"a packed glyph is white, its channel the coverage",
       "D",
       2,
       5,
       {0, 0, 2, 5},
       {{{0, 0, 2, 2}, {255, 255, 255, 128}}}},
  };
  const BitmapFont font = tinyFont();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto drawn = renderBitmapText(font, c.text);
    ASSERT_TRUE(drawn) << drawn.error().text();
    Rgba expected = canvas(c.width, c.height, kClear);
    // The order matters where A and B overlap: the later green has to replace the red in the
    // column at x = 2.
    for (const Fill& f : c.fills) fill(expected, f.rect, f.colour);
    EXPECT_EQ(drawn->image, expected);
    EXPECT_EQ(drawn->lineBox, c.lineBox);
  }
}

TEST(BitmapFont, TextItCannotDrawIsAnErrorNamingTheCharacter) {
  struct Case {
    std::string text, says;
  };
  // Where a bad character follows a good A, the whole call must fail instead of returning the part
  // that could be drawn. The byte 0xff can occur nowhere in UTF-8, and the last text is one code
  // point over the limit.
  const std::vector<Case> cases = {
      {"AZ", "no glyph for 'Z' (U+005A)"},
      {"A\u20ac", "no glyph for '\u20ac' (U+20AC)"},
      {"", "empty text"},
      {"A\xff", "not UTF-8"},
      {std::string(kMaxBitmapTextCodePoints + 1, 'A'), "text too long"},
  };
  const BitmapFont font = tinyFont();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    auto drawn = renderBitmapText(font, c.text);
    ASSERT_FALSE(drawn);
    // Text that cannot be drawn has its own error kind, apart from ErrBitmapFont for a font that
    // cannot be used, so a caller can tell the two.
    EXPECT_TRUE(drawn.error().is(ErrBitmapText));
    EXPECT_NE(drawn.error().text().find(c.says), std::string::npos) << drawn.error().text();
  }
}

TEST(BitmapFont, MalformedDescriptorsAreRefused) {
  // Building blocks for the rows: a common line with one named page, and one glyph that leaves out
  // page and chnl. Rows that start from them spoil or repeat a single line, so the expected
  // message can be traced to that change.
  const std::string head = "common lineHeight=5 base=4 pages=1\npage id=0 file=\"p.png\"\n";
  const std::string glyph = "char id=48 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n";
  struct Case {
    std::string name, descriptor, says;
  };
  // The rows with 0 and 5 pages name no page either, yet they expect the message about the count.
  // Numbers must be plain integers, so 1e3 is refused although it could be read as 1000.
  const std::vector<Case> cases = {
      {"no common line", "page id=0 file=\"p.png\"\n" + glyph, "no common line"},
      {"no pages", "common lineHeight=5 base=4 pages=0\n" + glyph, "pages must be"},
      {"too many pages", "common lineHeight=5 base=4 pages=5\n" + glyph, "pages must be"},
      {"a page left unnamed", "common lineHeight=5 base=4 pages=2\npage id=0 file=\"p.png\"\n" + glyph,
       "page 1 is not named"},
      {"a page named twice", head + "page id=0 file=\"q.png\"\n" + glyph, "page id given twice"},
      {"a glyph on no page", head + "char id=48 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1 page=1\n",
       "char on no declared page"},
      {"a glyph given twice", head + glyph + glyph, "char id given twice"},
      {"a field left out", head + "char id=48 x=0 y=0 width=1 xoffset=0 yoffset=0 xadvance=1\n", "char has no height"},
      {"a number that is none", head + "char id=48 x=0 y=0 width=1 height=1e3 xoffset=0 yoffset=0 xadvance=1\n",
       "is no integer"},
      {"a number out of range", head + "char id=48 x=0 y=0 width=99999999 height=1 xoffset=0 yoffset=0 xadvance=1\n",
       "is no integer in range"},
      {"a negative cell", head + "char id=48 x=-1 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n",
       "x is negative"},
      {"an unknown channel", head + "char id=48 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1 chnl=3\n",
       "chnl"},
      {"no glyphs", head, "no chars"},
      {"an unterminated quote", "info face=\"Tiny\ncommon lineHeight=5\n", "line 1: unterminated quoted value"},
      {"the binary form", std::string("BMF\x03", 4), "binary form"},
      {"an unterminated element", "<font><common lineHeight=\"5\"", "unterminated element"},
      {"an unknown entity", "<font><info face=\"&nbsp;\"/></font>", "unknown entity"},
      {"an unquoted attribute", "<font><common lineHeight=5/></font>", "not quoted"},
      {"too large", std::string(kMaxBitmapFontFileBytes + 1, ' '), "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseBitmapFontDescriptor(c.descriptor);
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(parsed.error().is(ErrBitmapFont));
    EXPECT_NE(parsed.error().text().find(c.says), std::string::npos) << parsed.error().text();
  }
}

// A front-end folder holding the tiny font under fonts/, beside a folder
// outside it that paths and links may try to reach.
class BitmapFontFiles : public ::testing::Test {
 public:
  // Builds front/fonts, the root's font folder, and outside next to front. Both hold the same
  // descriptor and page, so a path that escaped the root would find a font that loads, and the
  // refusal tests would notice.
  void SetUp() override {
    auto dir = platform::TempDir::create(platform::tempDirectory(), "bitmap-font-test-");
    ASSERT_TRUE(dir) << dir.error().text();
    dir_ = std::move(*dir);
    // The root is a subfolder and not the temporary folder itself, so that "../outside" leads to
    // something that exists and still belongs to this test.
    root_ = dir_.path() + "/front";
    ASSERT_EQ(::mkdir(root_.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root_ + "/fonts").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir_.path() + "/outside").c_str(), 0700), 0);
    // The file is made from the same page the tests compare with. PNG is lossless, so the loaded
    // page can be expected to match it exactly.
    const auto png = encodePNG(tinyPage());
    ASSERT_TRUE(png);
    png_ = *png;
    write("front/fonts/tiny.png", png_);
    write("front/fonts/tiny.fnt", kTinyText);
    write("outside/tiny.png", png_);
    write("outside/tiny.fnt", kTinyText);
  }
  // Paths start at the temporary folder, not at the root, hence the "front/" in the callers. A
  // failed ASSERT leaves only this helper; the caller carries on.
  void write(const std::string& relative, std::string_view bytes) {
    auto written = platform::writeFilePrivate(dir_.path() + "/" + relative, bytes);
    ASSERT_TRUE(written) << written.error().text();
  }
  // The target is stored as given, so a relative one is resolved from the folder that holds the
  // link: "../../outside" from front/fonts, but "../outside" from front.
  void link(const std::string& target, const std::string& relative) {
    ASSERT_EQ(::symlink(target.c_str(), (dir_.path() + "/" + relative).c_str()), 0);
  }
  static std::string withPage(std::string_view file) {
    std::string text = kTinyText;
    // 8 is the length of "tiny.png", which occurs once in the descriptor. The new name is resolved
    // from the descriptor's folder, so "../../outside/tiny.png" would reach the outside page from
    // front/fonts.
    text.replace(text.find("tiny.png"), 8, file);
    return text;
  }

  platform::TempDir dir_;
  std::string root_, png_;
};

TEST_F(BitmapFontFiles, LoadsTheFontAndItsPagesBesideIt) {
  auto font = loadBitmapFont(root_, "fonts/tiny.fnt");
  ASSERT_TRUE(font) << font.error().text();
  ASSERT_EQ(font->pages.size(), 1u);
  EXPECT_EQ(font->pages[0], tinyPage());

  // Links that stay inside the front-end are followed, as its origin serves them.
  link("fonts", "front/same");
  EXPECT_TRUE(loadBitmapFont(root_, "same/tiny.fnt"));
}

TEST_F(BitmapFontFiles, PathsOutsideTheFrontEndAndBrokenFilesAreRefused) {
  struct Case {
    std::string name, path, says;
    // Run just before the load, and left null where SetUp's files are enough. It is handed the
    // fixture by reference, which is why the fixture's members are public: protected ones could
    // not be reached through a reference to the base class.
    std::function<void(BitmapFontFiles&)> arrange;
  };
  // The path up and back in would end at a font inside the root, and is refused all the same: ".."
  // is rejected as written, not by where it leads. The malformed row expects a long message, so
  // that the file, the line and the field all stay in it.
  const std::vector<Case> cases = {
      {"an absolute path", dir_.path() + "/outside/tiny.fnt", "absolute path", nullptr},
      {"a path up and out", "../outside/tiny.fnt", "\"..\" in path", nullptr},
      {"a path up and back in", "fonts/../fonts/tiny.fnt", "\"..\" in path", nullptr},
      {"a link out of the root", "fonts/out.fnt", "out.fnt",
       [](auto& f) { f.link(f.dir_.path() + "/outside/tiny.fnt", "front/fonts/out.fnt"); }},
      {"a relative link out", "fonts/up.fnt", "up.fnt",
       [](auto& f) { f.link("../../outside/tiny.fnt", "front/fonts/up.fnt"); }},
      {"a folder link out", "away/tiny.fnt", "away/tiny.fnt", [](auto& f) { f.link("../outside", "front/away"); }},
      {"a missing descriptor", "fonts/none.fnt", "fonts/none.fnt", nullptr},
      {"a folder for a descriptor", "fonts", "not a regular file", nullptr},
      {"an oversized descriptor", "fonts/big.fnt", "over",
       [](auto& f) { f.write("front/fonts/big.fnt", std::string(kMaxBitmapFontFileBytes + 1, ' ')); }},
      {"a malformed descriptor", "fonts/bad.fnt",
       "image: not a bitmap font that can be used: fonts/bad.fnt: line 1: common lineHeight=x is no integer",
       [](auto& f) { f.write("front/fonts/bad.fnt", "common lineHeight=x\n"); }},
      {"a missing page", "fonts/gone.fnt", "fonts/gone.png",
       [](auto& f) { f.write("front/fonts/gone.fnt", withPage("gone.png")); }},
      {"a page up and out", "fonts/up-page.fnt", "\"..\" in path",
       [](auto& f) { f.write("front/fonts/up-page.fnt", withPage("../../outside/tiny.png")); }},
      {"an absolute page", "fonts/abs-page.fnt", "absolute path",
       [](auto& f) { f.write("front/fonts/abs-page.fnt", withPage(f.dir_.path() + "/outside/tiny.png")); }},
      {"a page that is no PNG", "fonts/text-page.fnt", "not a PNG",
       [](auto& f) {
         f.write("front/fonts/not.png", "not a picture");
         f.write("front/fonts/text-page.fnt", withPage("not.png"));
       }},
      {"a glyph beyond its page", "fonts/wide.fnt", "char 65 lies outside its page",
       [](auto& f) {
         // 16 is the length of the replaced text, whose first match is char 65. Its cell then runs
         // from x = 0 to 9 on a page 8 pixels wide.
         std::string text = kTinyText;
         text.replace(text.find("width=2 height=3"), 16, "width=9 height=3");
         f.write("front/fonts/wide.fnt", text);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one folder tree and nothing is cleared between them, so a new row needs file
    // names that no earlier row has used.
    if (c.arrange) c.arrange(*this);
    auto font = loadBitmapFont(root_, c.path);
    ASSERT_FALSE(font);
    EXPECT_TRUE(font.error().is(ErrBitmapFont));
    EXPECT_NE(font.error().text().find(c.says), std::string::npos) << font.error().text();
  }
}

// The font the engine-built test game draws its total with holds every
// character its amounts need in both locales the tests use.
TEST(BitmapFont, TheCommittedFixtureFontDrawsTotals) {
  // The fixture folder is itself the root, so the descriptor is named without a folder. The path
  // is joined from adjacent literals, which needs the macro to be a string literal.
  auto font = loadBitmapFont(LUMIVANE_SOURCE_DIR "/tests/fixtures/bitmap-font", "total-win.fnt");
  ASSERT_TRUE(font) << font.error().text();
  // The euro amounts hold a no-break space (U+00A0) before the sign. A character without a glyph
  // is an error, so the font needs an entry for it as well as for the digits and signs.
  for (const std::string text : {"TOTAL WIN", "0,80\u00a0\u20ac", "1.234,50\u00a0\u20ac", "$23.50", "\u00a312.00"}) {
    SCOPED_TRACE(text);
    auto drawn = renderBitmapText(*font, text);
    ASSERT_TRUE(drawn) << drawn.error().text();
    EXPECT_EQ(drawn->lineBox.height, font->metrics.lineHeight);
    bool ink = false;
    // Pixels are four bytes each with alpha last, so the walk starts at 3 and steps by 4. One
    // pixel more than half opaque is enough, which catches text that is laid out but leaves no
    // visible ink.
    for (std::size_t i = 3; i < drawn->image.pixels.size(); i += 4) ink = ink || drawn->image.pixels[i] > 128;
    EXPECT_TRUE(ink);
  }
}

}  // namespace
