// visual.baseline's counts say what they count: compared frames by outcome,
// frames not compared by why, and on the real clock the frame at adapter
// ready (one capture in every run, never compared) apart, so a run that
// matched everywhere reads as such; under the stepped clock the ready frame
// is counted like any other.
#include "lumivane/visual/baseline_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lumivane::baseline::BaselineResult;
using lumivane::baseline::FrameResult;
using lumivane::visual::frameCounts;
using Status = FrameResult::Status;

BaselineResult frames(const std::vector<std::pair<std::string, Status>>& list) {
  BaselineResult r;
  r.found = true;
  for (const auto& [name, status] : list) r.frames.push_back({.name = name, .status = status});
  return r;
}

TEST(BaselineCounts, SayWhatTheyCount) {
  struct Case {
    const char* name;
    BaselineResult result;
    bool stepped;
    std::string counts;
  };
  const Case cases[] = {
      {"a perfect run",
       frames({{"000-ready.png", Status::Unsettled},
               {"001-event-0-reveal.png", Status::Identical},
               {"002-event-1-finalWin.png", Status::Identical},
               {"003-final.png", Status::Identical}}),
       false, "3 identical, 0 within the limits. The frame at adapter ready is one capture and never compared."},
      {"every kind",
       frames({{"000-ready.png", Status::Unsettled},
               {"001-event-0-reveal.png", Status::Similar},
               {"002-event-1-spin.png", Status::Unsettled},
               {"003-event-2-spin.png", Status::NoBaseline},
               {"004-event-3-spin.png", Status::Differs},
               {"005-final.png", Status::Identical},
               {"006-event-4-spin.png", Status::NotInRun}}),
       false,
       "1 identical, 1 within the limits, 1 beyond them; not compared: 1 still changing when taken, 1 in this run "
       "only, 1 approved but not in this run. The frame at adapter ready is one capture and never compared."},
      // Without a trace (a job's output) the ready frame counts as settled
      // and is compared like any other.
      {"a ready frame compared", frames({{"000-ready.png", Status::Identical}, {"001-final.png", Status::Identical}}),
       false, "2 identical, 0 within the limits."},
      // Under the stepped clock the ready frame is captured until it stands
      // still: compared, or, when it never stood still, counted as such.
      {"stepped: a ready frame compared",
       frames({{"000-ready.png", Status::Identical}, {"001-final.png", Status::Identical}}), true,
       "2 identical, 0 within the limits."},
      {"stepped: a ready frame that never stood still",
       frames({{"000-ready.png", Status::Unsettled}, {"001-final.png", Status::Identical}}), true,
       "1 identical, 0 within the limits; not compared: 1 still changing when taken."},
      // An event of type "ready" is an event, not the frame at adapter ready.
      {"an event typed ready",
       frames({{"000-event-0-ready.png", Status::Unsettled}, {"001-final.png", Status::Identical}}), false,
       "1 identical, 0 within the limits; not compared: 1 still changing when taken."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frameCounts(c.result, c.stepped), c.counts);
  }
}

}  // namespace
