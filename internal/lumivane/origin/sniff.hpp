#pragma once
// Media type of content whose name says nothing: the WHATWG rules for
// identifying a resource with an unknown MIME type, scriptable types included
// (the origin labels its own front-end files).
#include <cstddef>
#include <string_view>

namespace lumivane::origin {

// How many leading bytes the origin reads for sniffing.
inline constexpr std::size_t kSniffBytes = 512;

// `head` is the start of the content, at most kSniffBytes of it. Text types
// carry a charset parameter, as the origin's own table gives them.
std::string_view sniffMediaType(std::string_view head);

}  // namespace lumivane::origin
