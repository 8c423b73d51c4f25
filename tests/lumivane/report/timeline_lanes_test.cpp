// The timeline's labels in lanes: however close their marks, no two labels
// of one lane overlap or touch, and a label takes the first lane free.
#include "lumivane/report/timeline_lanes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lumivane::report::kLabelGap;
using lumivane::report::labelLanes;
using lumivane::report::LabelSpan;

TEST(TimelineLanes, CloseLabelsNeverShareALaneWhereTheyWouldOverlap) {
  struct Case {
    std::string name;
    std::vector<LabelSpan> spans;
    std::vector<int> lanes;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"far apart stay on the first lane", {{0, 50}, {100, 50}, {200, 50}}, {0, 0, 0}},
      // The origin ready and the page navigated within a millisecond.
      {"at the same instant", {{80, 72}, {80, 60}, {80.4, 80}}, {0, 1, 2}},
      {"more close ones than any fixed number of lanes",
       {{0, 90}, {1, 90}, {2, 90}, {3, 90}, {4, 90}, {5, 90}},
       {0, 1, 2, 3, 4, 5}},
      {"a lane is free again past the gap", {{0, 50}, {10, 50}, {50 + kLabelGap, 20}}, {0, 1, 0}},
      {"closer than the gap is not free", {{0, 50}, {50 + kLabelGap / 2, 20}}, {0, 1}},
      // Labels anchored at their end near the right edge start before their mark.
      {"given out of order", {{300, 40}, {0, 40}, {290, 60}}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lanes = labelLanes(c.spans);
    EXPECT_EQ(lanes, c.lanes);
    for (std::size_t i = 0; i < c.spans.size(); ++i) {
      for (std::size_t j = i + 1; j < c.spans.size(); ++j) {
        if (lanes[i] != lanes[j]) continue;
        const auto& [a, b] = c.spans[i].start <= c.spans[j].start ? std::pair{c.spans[i], c.spans[j]}
                                                                  : std::pair{c.spans[j], c.spans[i]};
        EXPECT_GE(b.start, a.start + a.width + kLabelGap) << i << " and " << j;
      }
    }
  }
}

}  // namespace
