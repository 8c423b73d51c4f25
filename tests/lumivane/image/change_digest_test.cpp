// A change's identity follows the differing pixels alone: the same change
// drawn over different frames is one change; moved, recoloured or made of
// other pixels it is another.
#include "lumivane/image/change_digest.hpp"

#include <gtest/gtest.h>

#include "lumivane/image/compare.hpp"
#include "synthetic.hpp"

namespace {

using namespace lumivane::image;
using namespace lumivane::image::testing;

constexpr Colour kTitle{255, 204, 77};
constexpr Colour kRecoloured{74, 208, 255};
constexpr Colour kOtherRecolour{208, 74, 255};
// The title fills rows 4 to 11 and the reels rows 30 to 49, so the two never overlap and either
// can change without touching the other's pixels.
const Rect kTitleBox{10, 4, 30, 8};

// A frame of the game: its title, and a reel area that differs by frame.
Rgba frame(Colour reels, Colour title, Rect titleBox = kTitleBox) {
  Rgba image = canvas(80, 60, {20, 20, 30});
  fill(image, {10, 30, 60, 20}, reels);
  fill(image, titleBox, title);
  return image;
}

// The digest reads the diff that compare fills, so compare has to run first. A check that passes
// would mean nothing was judged changed, hence the expectation on the way.
std::string changeOf(const Rgba& approved, const Rgba& run) {
  Rgba diff;
  const Comparison c = compare(approved, run, CompareOptions{}, &diff);
  EXPECT_FALSE(c.passed);
  return changeDigest(approved, run, diff);
}

TEST(ChangeDigest, TheSameChangeOnOtherFramesIsOneChange) {
  const std::string first = changeOf(frame({200, 0, 0}, kTitle), frame({200, 0, 0}, kRecoloured));
  // Checked before any comparison, since two empty digests would also be equal.
  ASSERT_EQ(first.size(), kChangeIdDigits);
  EXPECT_EQ(changeOf(frame({0, 0, 200}, kTitle), frame({0, 0, 200}, kRecoloured)), first);

  struct Case {
    const char* name;
    Rgba approved, run;
  };
  // Each row departs from the first change in one respect; in the moved row both frames carry the
  // title at x 12, so only its position differs.
  const Case others[] = {
      {"moved", frame({200, 0, 0}, kTitle, {12, 4, 30, 8}), frame({200, 0, 0}, kRecoloured, {12, 4, 30, 8})},
      {"another colour", frame({200, 0, 0}, kTitle), frame({200, 0, 0}, kOtherRecolour)},
      {"from another colour", frame({200, 0, 0}, {255, 255, 255}), frame({200, 0, 0}, kRecoloured)},
      {"and the reels too", frame({200, 0, 0}, kTitle), frame({0, 200, 0}, kRecoloured)},
  };
  for (const auto& c : others) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(changeOf(c.approved, c.run), first);
  }
}

TEST(ChangeDigest, NothingMarkedOrSizesApartHaveNoPixelIdentity) {
  const Rgba same = frame({200, 0, 0}, kTitle);
  Rgba diff;
  // Equal frames still give a diff of full size, only without marks, which is what the next line
  // needs.
  compare(same, same, CompareOptions{}, &diff);
  EXPECT_EQ(changeDigest(same, same, diff), "");
  EXPECT_EQ(changeDigest(same, canvas(40, 60, {0, 0, 0}), diff), "");
  EXPECT_EQ(sizeChangeDigest(same, canvas(40, 60, {0, 0, 0})), sizeChangeDigest(same, canvas(40, 60, {9, 9, 9})));
  // Both sizes hold 2400 pixels, so a digest built on the pixel count alone would fail here.
  EXPECT_NE(sizeChangeDigest(same, canvas(40, 60, {0, 0, 0})), sizeChangeDigest(same, canvas(60, 40, {0, 0, 0})));
}

}  // namespace
