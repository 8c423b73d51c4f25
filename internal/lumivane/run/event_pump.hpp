#pragma once
// The handler of browser events during a run: the browser-side request
// filter, adapter messages to the observer, and page problems and warnings
// into the result. Runs on the observation thread, inside a waiting call.
#include <string_view>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/observer/observer.hpp"
#include "lumivane/run/request_filter.hpp"

namespace lumivane {

inline constexpr const char* kBindingName = "__quillfernBrowserNative";
inline constexpr std::size_t MaxWarnings = 128;

void observeCDP(cdp& conn, observer& obs, std::string_view pageSession, std::string_view origin,
                const cdpMessage& event);

}  // namespace lumivane
