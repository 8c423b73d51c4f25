#pragma once
// The frames of one order as its page shows them: a strip of the frames in
// the order's folder, each labelled with its event and time from the trace
// and linking to itself at full size, with the amounts judged on it
// outlined where the page declared them.
#include <string>
#include <vector>

#include "lumivane/report/markup.hpp"
#include "lumivane/visual/amounts.hpp"
#include "platform/json_value.hpp"

namespace lumivane::report {

struct FilmFrame {
  std::string name;  // the frame's file name in frames/
  std::string href;  // the frame, relative to the order's folder
  // For a frame that differs from its approved baseline: the approved image
  // (when kept) and the diff, relative like the frame.
  std::string approvedHref, diffHref;
  // How the baseline check judged it ("exactly", "perceptually", "differs",
  // "not"; empty without a baseline), and why when not exactly.
  std::string compared, why;
  // What differs and the identity of the change, for a frame that differs.
  std::string change, changeSummary;
  // The amounts the frame declares, as visual.amounts judged them.
  std::vector<visual::AmountBox> amounts;
};

// The id of a frame's figure on the order page, for links to it.
std::string frameAnchor(const std::string& name);

// The frames of `dir`/frames in name order.
std::vector<FilmFrame> loadFilmstrip(const std::string& dir);

// Whether the frame differs from its approved image or shows an amount that
// differs from the book.
bool differs(const FilmFrame& f);

// The strip as HTML, folded unless the order `failed` or a frame differs;
// `trace` gives each frame's kind, event and time, and `reportIndex` is the
// report's index page relative to the order's, where each change is listed
// once.
void filmstripHTML(MarkupWriter& w, const std::vector<FilmFrame>& frames, const platform::json::Value& trace,
                   const std::string& reportIndex, bool failed);

// A frame linking to itself at full size, which the style sheet shows small.
void frameImage(MarkupWriter& w, const std::string& href, const std::string& alt);
// The same with each judged amount's box outlined over it.
void frameShot(MarkupWriter& w, const std::string& href, const std::string& alt,
               const std::vector<visual::AmountBox>& boxes);

}  // namespace lumivane::report
