#pragma once
// visual.presented: whether the screen showed the round, judged from the
// frames a run kept and without any approved image. A game whose adapter
// reports every event while its screen stays empty or still passes every
// other check; this one fails it when the final screenshot is almost one
// colour, or when no event frame differs perceptibly from the frame at
// adapter ready (nothing changed on screen while the round was presented),
// and when a frame or the screenshot is not a whole picture.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumivane/baseline/frames_folder.hpp"
#include "releaseqa/verify.hpp"

namespace lumivane::visual {

inline constexpr std::string_view kPresentedCheck = "visual.presented";

// The share of pixels near the most common colour from which a screenshot
// counts as "almost one colour". Measured (dominantColourShare): the fixture
// game's final screenshot 0.72 on desktop and 0.80 on a phone, the engine
// game's 0.80 and 0.79; the fixture game with every element hidden leaves
// its background gradient at 0.957 (it fails on nothing changing instead);
// a blank page is 1.0. 0.98 still fails a blank screen with a status line
// (2 % of a 1280 x 720 page is 18,432 pixels) without judging a game with a
// large plain background as blank.
inline constexpr double kOneColourShare = 0.98;

struct Judgement {
  releaseqa::Check check;
  // One sentence per reason it fails; empty when it passes.
  std::vector<std::string> differences;
};

// Where a frame's bytes come from, by its name.
using FrameBytes = std::function<platform::Result<std::string>(const std::string& name)>;

// Judges the frames a run kept, by their names (frames_folder.hpp order:
// ready, events, final), and the screenshot beside them when there is one:
// the final picture judged is the screenshot (the one picture a passing
// order keeps), and the final frame must be its very bytes. Every frame and
// the screenshot are decoded whole, once each. A frame that cannot be read
// or decoded is a reason to fail, not an error: it shows nothing.
Judgement presented(const std::vector<std::string>& names, const FrameBytes& bytesOf,
                    const std::optional<std::string>& screenshot = std::nullopt);
Judgement presented(const std::vector<baseline::FrameFile>& frames,
                    const std::optional<std::string>& screenshot = std::nullopt);

// The judgement of the frames in `dir`/frames with `screenshot`, the bytes
// of the screenshot beside them (absent when there is none); absent when the
// run kept no frames (the check is then not made). An unreadable folder is
// the error.
platform::Result<std::optional<Judgement>> presentedInFolder(const std::string& dir,
                                                             const std::optional<std::string>& screenshot);

// Appends the check to a report; a failure fails the browser status and the
// verdict, as the binding does.
void addPresented(releaseqa::Report& report, const Judgement& judgement);

}  // namespace lumivane::visual
