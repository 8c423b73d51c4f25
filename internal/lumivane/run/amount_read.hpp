#pragma once
// The amounts a page declares on screen, read with what its layout shows
// for each. A page declares an amount by marking the element that shows it
// (docs/adapter.md, "Amounts on screen"); the marks and the rendered text
// are read in a script world of the worker's own, whose built-ins the
// page's scripts cannot redefine, at the page time of the frame's capture.
#include <string>
#include <vector>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/image/rgba.hpp"
#include "lumivane/trace/run_trace.hpp"

namespace lumivane {

// A page with more marks than this is not read past them: a frame shows a
// handful of amounts, and the trace must stay small.
inline constexpr std::size_t kAmountsRead = 32;

// A drawn text's box, `data-amount-box="x,y,width,height"` in CSS px of the
// viewport (fractions allowed, each side within kMaxAmountBoxEdge): the
// whole pixels it touches. ErrAmountBox, naming the text, otherwise.
inline constexpr double kMaxAmountBoxEdge = 100000;
extern const Error ErrAmountBox;  // "the declared box is not x,y,width,height in CSS px"
Result<image::Rect> parseAmountBox(std::string_view text);

// Marked elements as TraceAmount: a layout read of each, or for a drawn
// text's declaration (one with data-amount-box) its box and font, with
// `shown` left for readDrawnAmounts (amount_render.hpp).
Result<std::vector<TraceAmount>> readAmounts(const platform::Context& ctx, cdp& conn, std::string_view session,
                                             std::string_view frameId);

}  // namespace lumivane
