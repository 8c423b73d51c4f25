#pragma once
// One whole observation in WebKit (Linux): the same order, origin, adapter
// protocol, judgement and viewport measurement as in Chromium, with the page
// shown by a WebKitGTK helper whose only way out is the origin as its proxy.
// The page keeps the real clock; with `frames`, the frames of the real
// clock are kept as in Chromium.
#include <string>

#include "lumivane/run/frame_recorder.hpp"
#include "lumivane/trace/run_trace.hpp"
#include "lumivane/work/engine.hpp"
#include "lumivane/work/types.hpp"
#include "platform/context.hpp"

namespace lumivane {

Result<BrowserResult> ObserveWebKit(const platform::Context& ctx, const std::string& frontendDir,
                                    const std::string& outputDir, const Work& work, RunTrace* trace = nullptr,
                                    FrameRecorder* frames = nullptr);

}  // namespace lumivane
