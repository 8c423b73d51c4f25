/*
 * Pins which bytes a replay path segment keeps bare and which become percent escapes, and how a
 * scenario's game, revision, mode and book are joined into one path.
 */
#include "lumivane/work/replay_path.hpp"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

TEST(ReplayPath, SegmentsEncodedOneByOne) {
  EXPECT_EQ(encodeSegment("azAZ09-_.~$&+:=@"), "azAZ09-_.~$&+:=@");
  EXPECT_EQ(encodeSegment("a/b;c,d?e f%\xc3\xa9!'()*#"), "a%2Fb%3Bc%2Cd%3Fe%20f%25%C3%A9%21%27%28%29%2A%23");
  releaseqa::Scenario s;
  s.inputs.gameId = "demo game";
  s.inputs.revision = "r1/2";
  s.selection.mode = "base";
  s.selection.bookId = "17";
  // The slash inside the revision becomes %2F, so it cannot add a segment.
  EXPECT_EQ(replayPath(s), "/rgs/bet/replay/demo%20game/r1%2F2/base/17");
}

}  // namespace
}  // namespace lumivane
