#pragma once
// Which of a few candidate texts a box of a frame shows, by comparing the
// box with each candidate as the browser rendered it in the page's font.
// The box is binarised on its own (Otsu on its luminance, either polarity,
// since text may be light on dark or dark on light; and each side split
// again, since outlined text over a ground has three levels), each
// candidate's ink is scaled to the box's ink height and moved a little
// around it, and the best Dice overlap of the two is the candidate's score.
#include <optional>
#include <span>
#include <vector>

#include "lumivane/image/rgba.hpp"

namespace lumivane::image {

// A box shows a candidate when its score reaches this, and beats every
// other candidate by kTextMargin. Seen by a probe on four games' win
// popups: good popups scored 0.8 and over against their own text.
inline constexpr double kTextMatchThreshold = 0.8;
// Measured on the engine fixture's meter (Bungee 30 px, outlined, WebGL),
// desktop and phone, de/EUR and en-US/USD: the text shown scored 0.970 to
// 0.982, the nearest other candidate (its digits in another order, "0,08"
// for "0,80") 0.038 to 0.05 under it; between runs a score moved by at most
// 0.0005. Half the smallest gap leaves room for other fonts' noise.
inline constexpr double kTextMargin = 0.02;

// The part of `image` inside `box`, clipped to the image.
Rgba cropped(const Rgba& image, const Rect& box);

// For each rendered candidate (its ink in the alpha channel, as a canvas
// draws text on a transparent ground), its best Dice score against `box`
// in [0, 1]; 0 when either shows no ink.
std::vector<double> textScores(const Rgba& box, std::span<const Rgba> rendered);

struct TextPick {
  std::optional<std::size_t> shown;  // the candidate the box shows, if one is sure
  std::size_t best = 0;              // the highest score's candidate
  double bestScore = 0;
  double runnerUp = 0;  // the highest score of any other candidate
};

// The candidate shown: the best, when it clears the threshold and the margin.
TextPick pickText(std::span<const double> scores);

}  // namespace lumivane::image
