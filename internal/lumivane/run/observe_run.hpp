#pragma once
// One whole browser observation: from a decoded work order to a filled
// result record and a screenshot file. With a clock, the page runs on the
// stepped page clock (the tools' choice; the worker keeps the real one).
#include <string>

#include "lumivane/run/frame_recorder.hpp"
#include "lumivane/run/page_clock.hpp"
#include "lumivane/trace/run_trace.hpp"
#include "lumivane/work/types.hpp"
#include "platform/context.hpp"

namespace lumivane {

// Moments of one run, recorded when a caller asks (the run-timing benchmark).
struct RunMarks {
  platform::Clock::time_point start, originReady, browserStarted, firstReply, pageConfigured, navigated, adapterReady,
      driven, finished;
};

Result<BrowserResult> Observe(const platform::Context& ctx, const std::string& browserPath,
                              const std::string& frontendDir, const std::string& outputDir, const Work& work,
                              RunMarks* marks = nullptr, RunTrace* trace = nullptr, FrameRecorder* frames = nullptr,
                              PageClock* clock = nullptr);

}  // namespace lumivane
