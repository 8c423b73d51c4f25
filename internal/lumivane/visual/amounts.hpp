#pragma once
// visual.amounts: whether the amounts a page declares on screen are the
// book's, as the player should read them, without any approved image. For
// each amount a frame declares (read at the frame's capture and kept in
// amounts.json beside the frames): the book value its pointer names, formatted for the order's
// currency and language (or in the style declared), must be the text the
// page declares and the text its layout shows. Only a positive mismatch
// fails; what cannot be read is not judged, counted and said.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "lumivane/visual/amounts_file.hpp"
#include "lumivane/work/types.hpp"
#include "platform/json_record.hpp"
#include "releaseqa/verify.hpp"

namespace lumivane::visual {

inline constexpr std::string_view kAmountsCheck = "visual.amounts";

// How one declared box came out.
inline constexpr const char* kAmountMatched = "matched";
inline constexpr const char* kAmountDiffers = "differs";
inline constexpr const char* kAmountNotJudged = "not judged";

// One box a frame declares, as judged: what the report outlines on the
// frame. The box and the frame's size are in CSS pixels of the viewport,
// so the outline can be placed in shares of the frame whatever the scale
// it is shown at.
struct AmountBox {
  std::string frame;  // the frame's file name in the frames folder
  std::string pointer;
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  std::int64_t frameWidth = 0, frameHeight = 0;
  std::string book;      // the book's value as the player should read it; "" when it names none
  std::string declared;  // the text the page declared; "" when it declared none
  std::string shown;     // the text the layout shows
  std::string outcome;   // kAmountMatched, kAmountDiffers or kAmountNotJudged
  std::string why;       // differs: the check's sentence; not judged: the reason
  static constexpr auto fields() {
    return std::tuple{json::field("frame", &AmountBox::frame),
                      json::field("pointer", &AmountBox::pointer),
                      json::field("x", &AmountBox::x),
                      json::field("y", &AmountBox::y),
                      json::field("width", &AmountBox::width),
                      json::field("height", &AmountBox::height),
                      json::field("frameWidth", &AmountBox::frameWidth),
                      json::field("frameHeight", &AmountBox::frameHeight),
                      json::field("book", &AmountBox::book),
                      json::field("declared", &AmountBox::declared),
                      json::field("shown", &AmountBox::shown),
                      json::field("outcome", &AmountBox::outcome),
                      json::field("why", &AmountBox::why)};
  }
};

struct AmountsJudgement {
  releaseqa::Check check;
  std::vector<std::string> differences;  // one per mismatch; empty when it passes
  std::vector<std::string> notJudged;    // what could not be judged, and why
  std::vector<AmountBox> boxes;          // every declared box, in frame order
  std::int64_t judged = 0;
};

// From the reads a run kept; a run that kept none (the real clock, a page
// that has no frames read) judges nothing and says so.
AmountsJudgement judgeAmounts(const Work& work, const std::optional<AmountsFile>& reads);

// Appends the check; a mismatch fails the browser status and the verdict.
void addAmounts(releaseqa::Report& report, const AmountsJudgement& judgement);

}  // namespace lumivane::visual
