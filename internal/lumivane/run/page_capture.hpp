#pragma once
// A PNG of the page's viewport as the compositor shows it now.
#include <string>

#include "lumivane/cdp/cdp.hpp"

namespace lumivane {

// Far above any viewport capture the browser gives; bounds what is kept.
inline constexpr std::size_t MaxScreenshotBytes = 33554432;

// ErrInvalid when the browser's answer is not a PNG of a sane size. `fast`
// asks for the quickest lossless encoding (larger files, same pixels), for
// frames taken while the game plays on.
Result<std::string> capturePNG(const platform::Context& ctx, cdp& conn, std::string_view session, bool fast = false);

}  // namespace lumivane
