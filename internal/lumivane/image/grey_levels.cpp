/*
 * Two passes over the histogram: the first totals the range, the second moves one level at a time
 * into the lower class, so each split's means come from running sums.
 */
#include "lumivane/image/grey_levels.hpp"

namespace lumivane::image {

std::optional<int> otsuLevel(const LevelCounts& counts, int from, int to) {
  double sum = 0;
  std::int64_t total = 0;
  for (int i = from; i <= to; ++i) sum += static_cast<double>(i) * static_cast<double>(counts[i]), total += counts[i];
  double sumBelow = 0, best = -1;
  std::int64_t below = 0;
  std::optional<int> level;
  for (int t = from; t <= to; ++t) {
    below += counts[t];
    sumBelow += static_cast<double>(t) * static_cast<double>(counts[t]);
    const std::int64_t above = total - below;
    // An empty class has no mean, and its count would be a zero divisor below.
    if (below == 0 || above == 0) continue;
    const double m0 = sumBelow / static_cast<double>(below);
    const double m1 = (sum - sumBelow) / static_cast<double>(above);
    const double between = static_cast<double>(below) * static_cast<double>(above) * (m0 - m1) * (m0 - m1);
    // Strict, so ties keep the lowest level: with counts only at 10 and 200, levels 10 to 199
    // score alike and 10 stays.
    if (between > best) best = between, level = t;
  }
  return level;
}

}  // namespace lumivane::image
