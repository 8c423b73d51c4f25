#pragma once
// visual.amounts: whether the amounts a page declares on screen are the
// book's, as the player should read them, without any approved image. For
// each amount a frame declares (read at the frame's capture and kept in
// amounts.json beside the frames): the book value its pointer names, formatted for the order's
// currency and language (or in the style declared), must be the text the
// page declares and the text its layout shows. Only a positive mismatch
// fails; what cannot be read is not judged, counted and said.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/visual/amounts_file.hpp"
#include "lumivane/work/types.hpp"
#include "releaseqa/verify.hpp"

namespace lumivane::visual {

inline constexpr std::string_view kAmountsCheck = "visual.amounts";

struct AmountsJudgement {
  releaseqa::Check check;
  std::vector<std::string> differences;  // one per mismatch; empty when it passes
  std::vector<std::string> notJudged;    // what could not be judged, and why
  std::int64_t judged = 0;
};

// From the reads a run kept; a run that kept none (the real clock, a page
// that has no frames read) judges nothing and says so.
AmountsJudgement judgeAmounts(const Work& work, const std::optional<AmountsFile>& reads);

// Appends the check; a mismatch fails the browser status and the verdict.
void addAmounts(releaseqa::Report& report, const AmountsJudgement& judgement);

}  // namespace lumivane::visual
