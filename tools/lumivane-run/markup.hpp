#pragma once
// Text inside HTML and XML documents: escaped so that nothing a game wrote
// can become markup, and kept to characters XML 1.0 allows.
#include <string>
#include <string_view>

namespace lumivane::runcmd {

// & < > " ' as entities; control characters other than tab, line feed and
// carriage return, and bytes that are not well-formed UTF-8, as U+FFFD.
std::string escapeMarkup(std::string_view text);

// A number with one decimal, as the report shows times.
std::string fixed1(double v);

}  // namespace lumivane::runcmd
