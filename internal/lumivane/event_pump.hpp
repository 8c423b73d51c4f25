#pragma once
// The handler of browser events during a run: the browser-side request
// filter, adapter messages to the observer, and page problems and warnings
// into the result. Runs on the observation thread, inside a waiting call.
#include <string_view>

#include "lumivane/cdp.hpp"
#include "lumivane/observer.hpp"

namespace lumivane {

inline constexpr const char* kBindingName = "__quillfernBrowserNative";
inline constexpr std::size_t MaxWarnings = 128;

void observeCDP(cdp& conn, observer& obs, std::string_view pageSession, std::string_view origin,
                const cdpMessage& event);

// Whether the page may fetch `url` with `method`: scheme "://" host[:port]
// exactly the origin, and GET.
bool requestAllowed(std::string_view url, std::string_view method, std::string_view origin);

}  // namespace lumivane
