/*
 * Checks an order's fields, settles the size its page is shown at, and writes the measured
 * viewport into the observer's result.
 */
#include "lumivane/run/page_view.hpp"

#include "lumivane/work/manifest.hpp"
#include "releaseqa/validate.hpp"

namespace lumivane {

namespace {

constexpr std::int64_t kDefaultWidth = 1280;
constexpr std::int64_t kDefaultHeight = 720;
constexpr std::int64_t kMaxViewportSide = 4096;

const Error ErrViewportTooLarge{"browser viewport exceeds " + std::to_string(kMaxViewportSide) + " pixels"};

}  // namespace

Result<void> checkWork(const Work& work) {
  if (work.schema != 1 || work.timeoutMs < MinTimeoutMs || work.timeoutMs > MaxTimeoutMs || !validPath(work.entry) ||
      !releaseqa::Validate(work.scenario)) {
    return platform::fail(ErrInvalid);
  }
  return {};
}

Result<ViewSize> viewSizeOf(const Work& work) {
  const auto& requested = work.scenario.profile;
  // The width alone decides both sides: a profile of width 0 and height 900 gets 1280 by 720, not
  // 1280 by 900.
  const ViewSize size{requested.width != 0 ? requested.width : kDefaultWidth,
                      requested.width != 0 ? requested.height : kDefaultHeight};
  // A side of exactly 4096 passes; 4097 fails.
  if (size.width > kMaxViewportSide || size.height > kMaxViewportSide) return platform::fail(ErrViewportTooLarge);
  return size;
}

void recordViewport(observer& obs, const releaseqa::Profile& requested, const Viewport& vp) {
  obs.result.viewportWidth = vp.width;
  obs.result.viewportHeight = vp.height;
  obs.result.reducedMotion = vp.reduced;
  // Width 0 means no size was asked for, as in viewSizeOf(); the profile's reducedMotion is
  // overwritten either way.
  if (requested.width != 0) {
    obs.result.profile.width = vp.width;
    obs.result.profile.height = vp.height;
  }
  obs.result.profile.reducedMotion = vp.reduced;
}

}  // namespace lumivane
