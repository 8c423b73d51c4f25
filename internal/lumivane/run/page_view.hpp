#pragma once
// What every engine's run does alike around the page: the order's own rules
// checked before anything is served, the view's size, the viewport probe
// that measures what the page really got, and where the screenshot goes.
#include <chrono>
#include <cstdint>
#include <string>

#include "lumivane/observer/observer.hpp"
#include "lumivane/work/types.hpp"

namespace lumivane {

inline constexpr std::int64_t kMobileBelow = 600;
inline constexpr auto kFinalPhase = std::chrono::seconds(5);
inline constexpr const char* kScreenshotName = "screenshot.png";
inline constexpr const char* kProblemViewport = "viewport observation unavailable";
inline constexpr const char* kDriveProblemPrefix = "browser run: ";

inline constexpr const char* kViewportProbe =
    "({width:innerWidth,height:innerHeight,reduced:matchMedia('(prefers-reduced-motion: reduce)').matches})";
// The probe runs in a world of its own, whose globals the page cannot
// redefine; it still sees the page's real window and media state.
inline constexpr const char* kProbeWorld = "lumivane-viewport-probe";

struct Viewport {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool reduced = false;
  static constexpr auto fields() {
    return std::tuple{json::field("width", &Viewport::width), json::field("height", &Viewport::height),
                      json::field("reduced", &Viewport::reduced)};
  }
};

struct ViewSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// ErrInvalid for an order the worker refuses before serving anything.
Result<void> checkWork(const Work& work);

// The requested profile's size, or the desktop default; an error past the
// largest side a browser is asked for.
Result<ViewSize> viewSizeOf(const Work& work);

// The measured viewport into the result; the requested size is replaced by
// the measured one only when the order asked for a size.
void recordViewport(observer& obs, const releaseqa::Profile& requested, const Viewport& vp);

}  // namespace lumivane
