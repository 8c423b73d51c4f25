#pragma once
// Where the timeline's labels go so that none runs into another: phases
// close in time (the origin ready and the page navigated within a
// millisecond) are common, so each label takes the first lane that is free
// where it begins, and there are as many lanes as the closest labels need.
#include <vector>

namespace lumivane::report {

// A label's extent along the time axis, in the picture's units.
struct LabelSpan {
  double start = 0;
  double width = 0;
};

// Room left between two labels of one lane.
inline constexpr double kLabelGap = 4;

// The lane of each span, in the order given (lane 0 first). Two spans in one
// lane are at least kLabelGap apart.
std::vector<int> labelLanes(const std::vector<LabelSpan>& spans);

}  // namespace lumivane::report
