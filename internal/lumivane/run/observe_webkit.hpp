#pragma once
// One whole observation in WebKit (Linux): the same order, origin, adapter
// protocol, judgement and viewport measurement as in Chromium, with the page
// shown by a WebKitGTK helper whose only way out is the origin as its proxy.
// The page keeps the real clock.
#include <string>

#include "lumivane/trace/run_trace.hpp"
#include "lumivane/work/engine.hpp"
#include "lumivane/work/types.hpp"
#include "platform/context.hpp"

namespace lumivane {

Result<BrowserResult> ObserveWebKit(const platform::Context& ctx, const std::string& frontendDir,
                                    const std::string& outputDir, const Work& work, RunTrace* trace = nullptr);

}  // namespace lumivane
