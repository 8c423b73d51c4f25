#pragma once
// A frame that differs from its approved image, reviewed in one place: the
// approved image, this run's and the diff on one row (one above the other
// on a narrow screen), each linking to itself at full size, under a
// caption that marks it in words and says what differs, by how much and
// which change it is. The page's own small script adds this run laid over
// the approved image with one slider; without it the three still show.
#include <string>

#include "lumivane/report/filmstrip.hpp"
#include "lumivane/report/markup.hpp"

namespace lumivane::report {

// "differs: 637 pixels differ within x 91, y 19, 340x34", the words every
// frame of the same change shares, its first word the frame's mark.
void differsMark(MarkupWriter& w, const FilmFrame& f);

// The figure of the differing frame `f`, with `caption` (its event and
// time); `reportIndex` is the report's index page, relative to the order's.
void frameCompareHTML(MarkupWriter& w, const FilmFrame& f, const std::string& caption, const std::string& reportIndex);

// The slider's script, once on a page that has a comparison, after them.
void frameCompareScript(MarkupWriter& w);

}  // namespace lumivane::report
