/*
 * Reads the amounts a page draws itself out of one captured frame. readDrawnAmounts() decodes the
 * frame and makes a script world once, then handles each amount still due: text in a CSS font is
 * compared in readOne() with candidates the browser renders, and the rest goes to the bitmap-font
 * or OCR reader with its box cropped from the frame. drawnCandidates() supplies the texts for all
 * three ways. A failure is written into the amount's unread instead of being returned, so one
 * amount's trouble does not stop the next.
 */
#include "lumivane/run/amount_render.hpp"

#include <algorithm>
#include <chrono>
#include <tuple>

#include "lumivane/cdp/cdp_replies.hpp"
#include "lumivane/image/png.hpp"
#include "lumivane/image/text_match.hpp"
#include "lumivane/run/amount_readers.hpp"
#include "lumivane/visual/amount_book.hpp"
#include "lumivane/visual/amount_format.hpp"
#include "platform/hash.hpp"
#include "platform/json_record.hpp"

namespace lumivane {

namespace {

namespace json = platform::json;

constexpr const char* kRenderWorld = "lumivane-amounts";
// Sent as a whole number of hundredths, so a device scale of 1.5 arrives as 150.
constexpr const char* kScaleScript = "Math.round((devicePixelRatio || 1) * 100)";
// A candidate larger than this a side is not rendered: no amount on a
// screen is, and the page's font must not make the worker draw acres.
constexpr int kMaxRenderEdge = 2048;

// Draws each text in `font`, black on a transparent canvas at the page's
// device scale, cropped to nothing but a margin around its ink. A font the
// canvas refuses (it keeps its previous one) is malformed; one the document
// has not loaded would render in a fallback and is refused too.
constexpr const char* kRenderScript = R"JS(((p) => {
  const dpr = devicePixelRatio || 1;
  const c = document.createElement('canvas');
  const g = c.getContext('2d');
  const probe = '7px serif';
  g.font = probe;
  g.font = p.font;
  if (!CSS.supports('font', p.font) || (g.font === probe && p.font.trim() !== probe)) return {font: 'malformed', images: [], scale: Math.round(dpr * 100)};
  if (!document.fonts.check(p.font)) return {font: 'not loaded', images: [], scale: Math.round(dpr * 100)};
  const pad = 4;
  const images = [];
  for (const text of p.texts) {
    g.font = p.font;
    const m = g.measureText(text);
    const w = Math.ceil((m.actualBoundingBoxLeft + m.actualBoundingBoxRight + 2 * pad) * dpr);
    const h = Math.ceil((m.actualBoundingBoxAscent + m.actualBoundingBoxDescent + 2 * pad) * dpr);
    if (!(w > 0 && h > 0 && w <= p.max && h <= p.max)) return {font: 'too large', images: [], scale: Math.round(dpr * 100)};
    c.width = w;
    c.height = h;
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.font = p.font;
    g.textBaseline = 'alphabetic';
    g.fillStyle = '#000';
    g.fillText(text, pad + m.actualBoundingBoxLeft, pad + m.actualBoundingBoxAscent);
    images.push(c.toDataURL('image/png').slice('data:image/png;base64,'.length));
  }
  return {font: 'ok', images, scale: Math.round(dpr * 100)};
}))JS";

// font is "ok" or the reason why no candidate was drawn; a single candidate over the size limit
// empties the whole list. images holds base64 PNGs without their data URL prefix, in the order of
// the texts.
struct Rendered {
  std::string font;
  std::vector<std::string> images;
  std::int64_t scale = 100;  // the device scale in hundredths
  static constexpr auto fields() {
    return std::tuple{json::field("font", &Rendered::font), json::field("images", &Rendered::images),
                      json::field("scale", &Rendered::scale)};
  }
};

// The frame's pixels inside the declared box; `scale` is the page's device
// scale in hundredths, since the box is in CSS px.
image::Rgba boxOf(const image::Rgba& frame, const TraceAmount& a, std::int64_t scale) {
  // The page's number is held between 0.25 and 8 before use. At 150 a box at x 10 and 40 wide
  // becomes 15 and 60 in frame pixels; fractions are cut off.
  const double dpr = static_cast<double>(std::clamp<std::int64_t>(scale, 25, 800)) / 100;
  const auto dev = [dpr](std::int64_t v) { return static_cast<std::int64_t>(static_cast<double>(v) * dpr); };
  return image::cropped(frame, {dev(a.x), dev(a.y), dev(a.width), dev(a.height)});
}

void readOne(const platform::Context& ctx, cdp& conn, std::string_view session, std::int64_t context,
             const image::Rgba& frame, const json::Value& book, const releaseqa::Profile& profile, TraceAmount& a) {
  const auto texts = drawnCandidates(a, book, profile);
  json::Value::Array list;
  for (const auto& t : texts) list.emplace_back(t);
  // The font and the declared text come from the page, so they are written as JSON, which keeps
  // quotes inside them part of the strings when the script takes them as its argument.
  const std::string params = json::writeValueTree(
      json::Value::Object{{"font", a.font}, {"texts", std::move(list)}, {"max", std::int64_t{kMaxRenderEdge}}});
  Rendered r;
  if (auto done = conn.evaluate(ctx, session, std::string(kRenderScript) + "(" + params + ")", &r, context); !done) {
    a.unread = "the candidates could not be rendered: " + done.error().text();
    return;
  }
  if (r.font != "ok") {
    a.unread = "the font " + a.font + " is " + r.font;
    return;
  }
  std::vector<image::Rgba> rendered;
  for (const auto& b64 : r.images) {
    auto png = platform::base64Decode(b64);
    auto img = png ? image::decodePNG(*png) : Result<image::Rgba>(platform::fail("not base64"));
    if (!img) {
      a.unread = "a rendered candidate could not be read: " + img.error().text();
      return;
    }
    rendered.push_back(std::move(*img));
  }
  // Scores are matched to texts by position, so a differing count could credit a score to the
  // wrong text.
  if (rendered.size() != texts.size()) {
    a.unread = "the browser rendered another number of candidates";
    return;
  }
  // The crop uses the scale sent back with these very renderings, so that box and candidates are
  // compared at one device scale.
  settleOnCandidate(texts, image::textScores(boxOf(frame, a, r.scale), rendered), a);
}

}  // namespace

std::vector<std::string> drawnCandidates(const TraceAmount& a, const json::Value& book,
                                         const releaseqa::Profile& profile) {
  std::vector<std::string> out;
  auto add = [&](std::string t) {
    // Two spellings that normalise alike count as one, so that a text does not compete with its
    // own twin for the best score.
    const auto same = [&](const std::string& o) {
      return visual::normalizedAmountText(o) == visual::normalizedAmountText(t);
    };
    if (!visual::normalizedAmountText(t).empty() && std::ranges::none_of(out, same)) out.push_back(std::move(t));
  };
  // declared must be set. readDrawnAmounts() sees to it by skipping amounts with an unread reason,
  // which drawnAmount() gives to text that declares nothing. It goes in first because
  // readWithAtlas() treats the front text as the declared one.
  add(*a.declared);
  auto x100 = visual::bookAmountAt(book, a.pointer);
  // With no book amount at the pointer, the declared text is the only candidate.
  if (!x100) return out;
  std::vector<std::string> amounts{*x100};
  std::ranges::copy(visual::decoyAmounts(*x100), std::back_inserter(amounts));
  for (const auto& v : amounts) {
    if (auto t = visual::formatAmount(v, profile.currency, profile.language, a.style)) add(std::move(*t));
  }
  return out;
}

void readDrawnAmounts(const platform::Context& ctx, cdp& conn, std::string_view session, std::string_view frameId,
                      std::string_view png, const json::Value& book, const releaseqa::Profile& profile,
                      AmountReaders& readers, std::vector<TraceAmount>& amounts) {
  // Asked afresh each time, so filling unread takes an amount off the list at once; layout reads
  // are never due.
  const auto due = [](const TraceAmount& a) { return a.read != kReadLayout && a.unread.empty(); };
  // Ends before a frame is decoded and a script world made when there is nothing to read.
  if (std::ranges::none_of(amounts, due)) return;
  auto fail = [&](const std::string& why) {
    for (auto& a : amounts) {
      if (due(a)) a.unread = why;
    }
  };
  auto frame = image::decodePNG(png);
  if (!frame) return fail("the frame could not be decoded: " + frame.error().text());
  replies::IsolatedWorld world;
  if (auto made = conn.call(ctx, "Page.createIsolatedWorld",
                            json::Value::Object{{"frameId", std::string(frameId)}, {"worldName", kRenderWorld}},
                            std::string(session), &world);
      !made) {
    return fail("no script world to render in: " + made.error().text());
  }
  // Atlas and OCR reads crop the frame without the browser, so they need
  // its device scale from it; a page cannot redefine it in this world.
  std::int64_t scale = 100;
  // Rendered amounts bring their own scale with the images, so this extra call is made only when
  // another kind is due.
  if (std::ranges::any_of(amounts, [&](const TraceAmount& a) { return due(a) && a.read != kReadRendered; })) {
    if (auto got = conn.evaluate(ctx, session, kScaleScript, &scale, world.executionContextId); !got) {
      return fail("the page's device scale could not be read: " + got.error().text());
    }
  }
  for (auto& a : amounts) {
    if (!due(a)) continue;
    // The time includes the first loading of a font or of the OCR engine, so the amount that
    // triggers it carries that cost in readMs.
    const auto start = platform::Clock::now();
    if (a.read == kReadRendered) {
      readOne(ctx, conn, session, world.executionContextId, *frame, book, profile, a);
    } else if (a.read == kReadAtlas) {
      readWithAtlas(readers, boxOf(*frame, a, scale), drawnCandidates(a, book, profile), a);
    } else {
      readWithOcr(readers, boxOf(*frame, a, scale), drawnCandidates(a, book, profile), a);
    }
    a.readMs = std::chrono::duration<double, std::milli>(platform::Clock::now() - start).count();
  }
}

}  // namespace lumivane
