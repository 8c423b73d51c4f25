#pragma once
// visual.baseline: a run's frames against the images a release approved for
// the same game, selection and device. Present only when a baseline
// directory is given; a baseline that has no entry for the order is missing,
// which fails the check.
#include <string>
#include <tuple>
#include <vector>

#include "lumivane/baseline/store.hpp"
#include "lumivane/work/types.hpp"
#include "releaseqa/verify.hpp"

namespace lumivane::visual {

inline constexpr std::string_view kBaselineCheck = "visual.baseline";

// Where a judged run keeps, beside its frames, the diff image of each frame
// that differs and a copy of the approved image it was compared with.
inline constexpr const char* kDiffFolder = "baseline-diff";
inline constexpr const char* kApprovedFolder = "baseline-approved";

struct BaselineSettings {
  std::string dir;  // empty: no baseline
  bool update = false;
  image::CompareOptions options;
};

// What stays the same from one build to the next: game, mode, variant,
// book and the requested profile.
baseline::Key baselineKey(const Work& work);

// How one frame was judged: "exactly" (the same pixels), "perceptually"
// (within the limits), "differs", or "not" compared, with why.
// A frame that differs also names its change: the identity of the differing
// pixels (the same on every frame, of any order, that shows the same change)
// and what it is, without the frame's name ("835 pixels differ within ...").
struct FrameJudgement {
  std::string name;
  std::string compared;
  std::string why;
  std::string change;
  std::string changeSummary;
  static constexpr auto fields() {
    return std::tuple{json::field("name", &FrameJudgement::name), json::field("compared", &FrameJudgement::compared),
                      json::field("why", &FrameJudgement::why), json::field("change", &FrameJudgement::change),
                      json::field("changeSummary", &FrameJudgement::changeSummary)};
  }
};

struct BaselineJudgement {
  releaseqa::Check check;
  std::vector<FrameJudgement> frames;    // every frame of the run, then approved ones it lacks
  std::vector<std::string> differences;  // one sentence each; empty when it passes
  bool approved = false;                 // the run's frames were approved first
};

// Judges the frames in `runDir`/frames. With settings.update and a run whose
// other checks all passed (`runPassed`), its frames are approved first, so
// the comparison that follows is exact; a failing run is never approved.
// `runtime` is this run's browser build (the result's runtime): approving
// keeps it, comparing says when the approval's was another.
Result<BaselineJudgement> judgeBaseline(const BaselineSettings& settings, const Work& work, const std::string& runDir,
                                        bool runPassed, const std::string& runtime);

// Makes the frames the run in `runDir` kept, those that stood still, the
// approved images of the order's key, keeping `runtime` (the result's
// browser build) in the entry. The one way a run's frames become a
// baseline: a passing run approved as it is judged, or an order a reviewer
// approves later from its report.
Result<baseline::Entry> approveRun(const std::string& baselineDir, const Work& work, const std::string& runDir,
                                   const std::string& runtime);

// The check's counts, for its detail: "6 identical, 0 within the limits."
// with what was not compared said by what it is (still changing, on one side
// only). On the real clock the frame at adapter ready is one capture, which
// no run compares, and is said apart, so that a run where everything
// compared matched reads as such; under the stepped clock (`stepped`) it is
// captured until it stands still and counted like every other frame.
std::string frameCounts(const baseline::BaselineResult& result, bool stepped);

// Appends the check; a failure fails the verdict, as the binding does.
void addBaseline(releaseqa::Report& report, const BaselineJudgement& judgement);

}  // namespace lumivane::visual
