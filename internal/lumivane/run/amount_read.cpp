/*
 * Asks the page, through a script run in an isolated world, for the elements marked as amounts,
 * and turns the reply into TraceAmount records. The reply is parsed into ReadAmounts, whose
 * entries go one of two ways: a laid-out element is copied over with the text and box the script
 * measured, while a drawn one goes through drawnAmount(), which parses the declared box and picks
 * how its pixels will be read. A drawn entry that cannot be read carries its reason in unread, so
 * one malformed box does not stop the others.
 */
#include "lumivane/run/amount_read.hpp"

#include <charconv>
#include <cmath>
#include <tuple>

#include "lumivane/cdp/cdp_replies.hpp"
#include "platform/json_record.hpp"

namespace lumivane {

namespace {

namespace json = platform::json;

constexpr const char* kAmountsWorld = "lumivane-amounts";

// innerText is what layout renders (text-transform applied, hidden text
// left out); the box is the element's border box in CSS pixels of the
// viewport, which the frame's pixels match at a device scale of 1.
constexpr const char* kAmountsScript = R"JS((() => {
  const cap = (t) => typeof t === 'string' ? t.slice(0, 256) : '';
  const out = [];
  for (const el of document.querySelectorAll('[data-amount-pointer]')) {
    if (out.length >= 32) break;
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    const declared = el.getAttribute('data-amount-text');
    const box = el.getAttribute('data-amount-box');
    if (box !== null) {
      // Drawn text: the element only declares, so its own layout means nothing.
      out.push({
        pointer: cap(el.getAttribute('data-amount-pointer')),
        hasDeclared: declared !== null,
        declared: cap(declared),
        style: cap(el.getAttribute('data-amount-style') || ''),
        drawn: true, box: cap(box), font: cap(el.getAttribute('data-amount-font') || ''),
        atlas: cap(el.getAttribute('data-amount-atlas') || ''),
      });
      continue;
    }
    out.push({
      pointer: cap(el.getAttribute('data-amount-pointer')),
      hasDeclared: declared !== null,
      declared: cap(declared),
      style: cap(el.getAttribute('data-amount-style') || ''),
      shown: cap(el.innerText),
      x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height),
      visible: r.width > 0 && r.height > 0 && s.visibility !== 'hidden' && Number(s.opacity) > 0 &&
        r.right > 0 && r.bottom > 0 && r.left < innerWidth && r.top < innerHeight,
    });
  }
  return {amounts: out, width: innerWidth, height: innerHeight};
})())JS";

// One entry of the script's reply; the names in fields() are the keys the script writes. An
// element with data-amount-box, even an empty one, comes with drawn, box, font and atlas, the
// others with shown, the measured box and visible, so which fields mean something depends on
// drawn.
struct ReadAmount {
  std::string pointer;
  // Tells a missing data-amount-text from an empty one, since the script sends an empty declared
  // string for both.
  bool hasDeclared = false;
  std::string declared;
  std::string style;
  std::string shown;
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  bool visible = false;
  bool drawn = false;
  std::string box;
  std::string font;
  std::string atlas;
  static constexpr auto fields() {
    return std::tuple{json::field("pointer", &ReadAmount::pointer),
                      json::field("hasDeclared", &ReadAmount::hasDeclared),
                      json::field("declared", &ReadAmount::declared),
                      json::field("style", &ReadAmount::style),
                      json::field("shown", &ReadAmount::shown),
                      json::field("x", &ReadAmount::x),
                      json::field("y", &ReadAmount::y),
                      json::field("width", &ReadAmount::width),
                      json::field("height", &ReadAmount::height),
                      json::field("visible", &ReadAmount::visible),
                      json::field("drawn", &ReadAmount::drawn),
                      json::field("box", &ReadAmount::box),
                      json::field("font", &ReadAmount::font),
                      json::field("atlas", &ReadAmount::atlas)};
  }
};

struct ReadAmounts {
  std::vector<ReadAmount> amounts;
  std::int64_t width = 0, height = 0;
  static constexpr auto fields() {
    return std::tuple{json::field("amounts", &ReadAmounts::amounts), json::field("width", &ReadAmounts::width),
                      json::field("height", &ReadAmounts::height)};
  }
};

// Text drawn on a canvas, as declared: read from the frame's pixels later,
// against candidates rendered in its CSS font or its bitmap font, or by OCR
// when it names neither; unless the declaration itself says why it cannot be.
TraceAmount drawnAmount(std::string pointer, std::optional<std::string> declared, std::string style,
                        std::string_view boxText, const std::string& font, const std::string& atlas,
                        const image::Rect& viewport) {
  // A bitmap font wins over a CSS font here; when both are declared, the reason set further down
  // keeps the amount from being read at all.
  const std::string_view read = !atlas.empty() ? kReadAtlas : !font.empty() ? kReadRendered : kReadOcr;
  TraceAmount t{.read = std::string(read),
                .pointer = std::move(pointer),
                .declared = std::move(declared),
                .style = std::move(style),
                .font = atlas.empty() ? font : atlas};
  auto box = parseAmountBox(boxText);
  if (box) {
    t.x = box->x, t.y = box->y, t.width = box->width, t.height = box->height;
    // Partial overlap with the viewport is enough. Merely touching an edge is not: a box at x -10
    // with width 10 ends at 0 and counts as outside.
    t.visible =
        box->x < viewport.width && box->y < viewport.height && box->x + box->width > 0 && box->y + box->height > 0;
  }
  if (!box) {
    // The first reason found stands. readDrawnAmounts() skips an amount whose unread is filled,
    // and drawnCandidates() relies on that when it takes declared as present.
    t.unread = box.error().text();
  } else if (!t.visible) {
    t.unread = "the box lies outside the viewport";
  } else if (!t.declared) {
    t.unread = "drawn text declares no data-amount-text";
  } else if (!font.empty() && !atlas.empty()) {
    // Which of the two the text is drawn in is the page's to say.
    t.unread = "both a CSS font and a bitmap font are declared";
  }
  return t;
}

}  // namespace

const Error ErrAmountBox{"the declared box is not x,y,width,height in CSS px"};

Result<image::Rect> parseAmountBox(std::string_view text) {
  double v[4];
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    // The first three numbers end at a comma and the fourth takes the rest, so a missing comma
    // fails here and a fifth number fails below as text left over.
    const std::size_t end = i < 3 ? text.find(',', at) : text.size();
    if (end == std::string_view::npos) return platform::fail(platform::wrapReason(ErrAmountBox, std::string(text)));
    std::string_view part = text.substr(at, end - at);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    // from_chars stops at the first character it cannot use, so its end is compared with the
    // part's to refuse 12px. It also accepts inf and nan, hence the finite test, and the edge
    // limit keeps the integer casts further down in range.
    const auto r = std::from_chars(part.data(), part.data() + part.size(), v[i]);
    if (part.empty() || r.ec != std::errc() || r.ptr != part.data() + part.size() || !std::isfinite(v[i]) ||
        std::abs(v[i]) > kMaxAmountBoxEdge) {
      return platform::fail(platform::wrapReason(ErrAmountBox, std::string(text)));
    }
    at = end + 1;
  }
  // x and y may be negative, for a box that begins off screen, but both sides must be positive.
  if (v[2] <= 0 || v[3] <= 0) return platform::fail(platform::wrapReason(ErrAmountBox, std::string(text)));
  // Every pixel the box touches is in it.
  const auto x0 = static_cast<std::int64_t>(std::floor(v[0])), y0 = static_cast<std::int64_t>(std::floor(v[1]));
  // The far edge is rounded up and the near one down before subtracting: 10.4,20,30.2,15.5 gives x
  // 10, y 20, width 41 - 10 = 31 and height 36 - 20 = 16.
  return image::Rect{x0, y0, static_cast<std::int64_t>(std::ceil(v[0] + v[2])) - x0,
                     static_cast<std::int64_t>(std::ceil(v[1] + v[3])) - y0};
}

Result<std::vector<TraceAmount>> readAmounts(const platform::Context& ctx, cdp& conn, std::string_view session,
                                             std::string_view frameId) {
  replies::IsolatedWorld world;
  LV_TRY(conn.call(ctx, "Page.createIsolatedWorld",
                   json::Value::Object{{"frameId", std::string(frameId)}, {"worldName", kAmountsWorld}},
                   std::string(session), &world));
  ReadAmounts read;
  LV_TRY(conn.evaluate(ctx, session, kAmountsScript, &read, world.executionContextId));
  std::vector<TraceAmount> out;
  const image::Rect viewport{0, 0, read.width, read.height};
  for (auto& a : read.amounts) {
    // The script stops at a literal 32 of its own, so raising kAmountsRead alone would not bring
    // more amounts.
    if (out.size() == kAmountsRead) break;
    if (a.drawn) {
      out.push_back(drawnAmount(std::move(a.pointer),
                                a.hasDeclared ? std::optional(std::move(a.declared)) : std::nullopt, std::move(a.style),
                                a.box, a.font, a.atlas, viewport));
      continue;
    }
    // For a laid-out element the script has already judged visibility, from its size, CSS
    // visibility, opacity and overlap with the viewport.
    out.push_back({.pointer = std::move(a.pointer),
                   .declared = a.hasDeclared ? std::optional<std::string>(std::move(a.declared)) : std::nullopt,
                   .style = std::move(a.style),
                   .shown = std::move(a.shown),
                   .x = a.x,
                   .y = a.y,
                   .width = a.width,
                   .height = a.height,
                   .visible = a.visible});
  }
  return out;
}

}  // namespace lumivane
