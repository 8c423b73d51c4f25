#pragma once
// The engines a page can be shown in, as run records name them, and how a
// result's runtime tells which one ran it.
#include <string_view>

namespace lumivane {

inline constexpr std::string_view kEngineChromium = "chromium";
inline constexpr std::string_view kEngineWebKit = "webkit";

// The runtime of a WebKit run: this, then the library's version. It says
// Linux because WebKitGTK shares Safari's engine but not iOS's graphics,
// fonts, media or touch.
inline constexpr std::string_view kWebKitRuntimePrefix = "WebKit (Linux) ";

inline bool knownEngine(std::string_view engine) { return engine == kEngineChromium || engine == kEngineWebKit; }

// The engine a result's runtime comes from.
inline std::string_view engineOfRuntime(std::string_view runtime) {
  return runtime.starts_with(kWebKitRuntimePrefix) ? kEngineWebKit : kEngineChromium;
}

}  // namespace lumivane
