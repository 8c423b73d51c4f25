/*
 * Gives each label the lowest lane that is free where it begins, going through the labels from
 * left to right.
 */
#include "lumivane/report/timeline_lanes.hpp"

#include <algorithm>
#include <numeric>

namespace lumivane::report {

std::vector<int> labelLanes(const std::vector<LabelSpan>& spans) {
  // Placed from the left, a lane only needs the end of its last label.
  std::vector<std::size_t> byStart(spans.size());
  std::iota(byStart.begin(), byStart.end(), std::size_t{0});
  std::ranges::stable_sort(byStart, {}, [&](std::size_t i) { return spans[i].start; });
  std::vector<double> laneEnd;
  std::vector<int> lanes(spans.size(), 0);
  for (const std::size_t i : byStart) {
    const auto& s = spans[i];
    // Spans starting at 0, 52 and 54 with widths 50, 10 and 10 take lanes 0, 1 and 0: the last
    // begins exactly the gap of 4 past 50.
    auto free = std::ranges::find_if(laneEnd, [&](double end) { return end + kLabelGap <= s.start; });
    if (free == laneEnd.end()) free = laneEnd.insert(laneEnd.end(), 0.0);
    *free = s.start + s.width;
    lanes[i] = static_cast<int>(free - laneEnd.begin());
  }
  return lanes;
}

}  // namespace lumivane::report
