/*
 * Groups a sorted list of linear pixel indices into 8-connected regions, then picks the biggest
 * region of each kind. A first pass joins each point with neighbours already passed; a second,
 * once the sets are final, gathers a box and a pixel count per set. The points must ascend, since
 * neighbours are found by binary search.
 */
#include "lumivane/image/regions.hpp"

#include <algorithm>
#include <numeric>

namespace lumivane::image {

namespace {

// Union-find over the points' positions in the list.
class Sets {
 public:
  explicit Sets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
  std::size_t find(std::size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void join(std::size_t a, std::size_t b) {
    a = find(a), b = find(b);
    // The smaller position becomes the root, so a set's root is its first point in the list.
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace

std::vector<Region> connectedRegions(const std::vector<std::int64_t>& points, std::int64_t width) {
  std::vector<Region> regions;
  if (points.empty() || width <= 0) return regions;
  Sets sets(points.size());
  // Each point looks back at its earlier neighbours only (left, and the three
  // above); the list is sorted, so a binary search finds them without a mask
  // the size of the image.
  const auto indexOf = [&](std::int64_t p, std::size_t before) -> std::optional<std::size_t> {
    const auto end = points.begin() + static_cast<std::ptrdiff_t>(before);
    const auto it = std::lower_bound(points.begin(), end, p);
    if (it == end || *it != p) return std::nullopt;
    return static_cast<std::size_t>(it - points.begin());
  };
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::int64_t x = points[i] % width, y = points[i] / width;
    const std::int64_t above = (y - 1) * width;
    if (x > 0) {
      if (auto j = indexOf(points[i] - 1, i)) sets.join(i, *j);
    }
    if (y == 0) continue;
    // Clamping nx keeps the lookup from wrapping into another row: with width 10, point 20 (x 0, y
    // 2) tries 10 and 11, not 9, which ends row 0.
    for (std::int64_t nx = std::max<std::int64_t>(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) {
      if (auto j = indexOf(above + nx, i)) sets.join(i, *j);
    }
  }
  // points.size() marks a root that has no region yet; region indices stay below it, as there are
  // no more regions than points.
  std::vector<std::size_t> regionOf(points.size(), points.size());
  std::vector<std::int64_t> right, bottom;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::size_t root = sets.find(i);
    const std::int64_t x = points[i] % width, y = points[i] / width;
    if (regionOf[root] == points.size()) {
      regionOf[root] = regions.size();
      regions.push_back({Rect{x, y, 1, 1}, 0});
      right.push_back(x), bottom.push_back(y);
    }
    const std::size_t r = regionOf[root];
    auto& box = regions[r].box;
    ++regions[r].pixels;
    box.x = std::min(box.x, x), box.y = std::min(box.y, y);
    right[r] = std::max(right[r], x), bottom[r] = std::max(bottom[r], y);
  }
  for (std::size_t r = 0; r < regions.size(); ++r) {
    // right and bottom are inclusive, hence the + 1: columns 4 to 6 give a width of 3.
    regions[r].box.width = right[r] - regions[r].box.x + 1;
    regions[r].box.height = bottom[r] - regions[r].box.y + 1;
  }
  return regions;
}

RegionSummary summarise(const std::vector<Region>& regions) {
  RegionSummary s;
  for (const auto& r : regions) {
    auto& slot = glyphLike(r) ? s.glyph : s.largestOther;
    // Strictly more pixels are needed to replace a region, so the earlier one wins a tie.
    if (!slot || r.pixels > slot->pixels) slot = r;
  }
  return s;
}

}  // namespace lumivane::image
