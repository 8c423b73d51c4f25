#pragma once
// The browser-side request filter: which of the page's requests the event
// pump lets through.
#include <string_view>

namespace lumivane {

// Whether the page may fetch `url` with `method`: GET, and the URL's scheme
// (in lower case), "://" and its host and port as written are exactly the
// origin. The URL is read as the browser reads it.
bool requestAllowed(std::string_view url, std::string_view method, std::string_view origin);

}  // namespace lumivane
