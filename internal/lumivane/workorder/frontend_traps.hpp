#pragma once
// Traps a front-end walks into inside the worker's sandbox that can already
// be seen before the run, in the folder and in the scenario. Each finding is
// a warning for standard error: the work order is still built, because the
// game may avoid the trap in a way a folder listing cannot see.
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/work/types.hpp"
#include "releaseqa/records.hpp"

namespace lumivane::workorder {

// Whether the HTML text has a <link> whose rel names "icon" (as "icon" and
// "shortcut icon" do). Comments and the text of scripts and style sheets are
// not markup, so a "<link" inside them does not count.
bool hasIconLink(std::string_view html);

// The browser asks for /favicon.ico by itself unless the page names an icon;
// the origin answers 404 for an unlisted file, and the run records that
// answer as an error of the game. One warning when neither `favicon.ico` is
// listed at the root nor the entry page (its text in `entryPage`) links an icon.
std::vector<std::string> faviconWarnings(const Manifest& manifest, std::string_view entry, std::string_view entryPage);

// The escaping JavaScript's encodeURIComponent applies: letters, digits and
// -_.!~*'() as they are, every other byte as % and two upper-case hex digits.
std::string componentEncoding(std::string_view text);

// One warning per identity segment of the replay path (game, revision,
// mode, book id) whose encodeURIComponent form differs from the segment
// escaping the origin compares against, so that a game building the path
// with encodeURIComponent would be answered 404.
std::vector<std::string> segmentWarnings(const releaseqa::Scenario& scenario);

}  // namespace lumivane::workorder
