#pragma once
// The frames of one order as the report shows them: a strip of small copies
// embedded in the page, each labelled with its event and time from the
// trace and linking to the full-size frame in the order's folder.
#include <string>
#include <vector>

#include "lumivane/report/markup.hpp"
#include "platform/json_value.hpp"

namespace lumivane::report {

// Wide enough to read a slot's symbols on a 1280 px desktop frame (a
// quarter of its width would blur them) while a strip of six fits a
// report page.
inline constexpr std::int64_t kFilmFrameWidth = 400;

struct FilmFrame {
  std::string name;  // the frame's file name in orders/<order>/frames/
  std::string src;   // the small copy as a data: URL, or the full frame's path when over budget
  std::string href;  // the full frame, relative to the page
  // For a frame that differs from its approved baseline: the approved image
  // and the diff, as src and href pairs like the frame's own.
  std::string approvedSrc, approvedHref, diffSrc, diffHref;
};

// The frames of orders/<name>/frames in name order; `embedded` counts the
// bytes embedded in the page so far, against the report's total.
std::vector<FilmFrame> loadFilmstrip(const std::string& report, const std::string& name, std::size_t& embedded);

// The strip as HTML; `trace` gives each frame's kind, event and time.
void filmstripHTML(MarkupWriter& w, const std::vector<FilmFrame>& frames, const platform::json::Value& trace);

}  // namespace lumivane::report
