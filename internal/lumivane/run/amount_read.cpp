#include "lumivane/run/amount_read.hpp"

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
  return {amounts: out};
})())JS";

struct ReadAmount {
  std::string pointer;
  bool hasDeclared = false;
  std::string declared;
  std::string style;
  std::string shown;
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  bool visible = false;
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
                      json::field("visible", &ReadAmount::visible)};
  }
};

struct ReadAmounts {
  std::vector<ReadAmount> amounts;
  static constexpr auto fields() { return std::tuple{json::field("amounts", &ReadAmounts::amounts)}; }
};

}  // namespace

Result<std::vector<TraceAmount>> readAmounts(const platform::Context& ctx, cdp& conn, std::string_view session,
                                             std::string_view frameId) {
  replies::IsolatedWorld world;
  LV_TRY(conn.call(ctx, "Page.createIsolatedWorld",
                   json::Value::Object{{"frameId", std::string(frameId)}, {"worldName", kAmountsWorld}},
                   std::string(session), &world));
  ReadAmounts read;
  LV_TRY(conn.evaluate(ctx, session, kAmountsScript, &read, world.executionContextId));
  std::vector<TraceAmount> out;
  for (auto& a : read.amounts) {
    if (out.size() == kAmountsRead) break;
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
