/*
 * Checks that frame file names survive the trip from writer to parser and that the parser is
 * strict. One test builds names with `frameName` and feeds them straight to `parseFrameName`; the
 * others give the parser fixed strings, good and bad. Together they pin a position padded to at
 * least three digits, a kind, for events an index and a cleaned type, and the `.png` ending.
 */
#include "lumivane/baseline/frame_name.hpp"

#include <gtest/gtest.h>

namespace {

using lumivane::baseline::FrameName;
using lumivane::baseline::frameName;
using lumivane::baseline::parseFrameName;

// What a run writes (frameName) the parser reads back as the same frame,
// whatever the event's type: markup, quotes, slashes, dots, bytes beyond
// ASCII, an empty type, and the types `ready` and `final`, which must stay
// event frames.
TEST(FrameName, ReadsBackEveryNameARunWrites) {
  struct Case {
    std::size_t position;
    const char* kind;
    std::int64_t index;
    std::string type;
    std::string wantType;  // as the name carries it
    FrameName::Kind want;
  };
  // Cleaning works byte by byte: the two UTF-8 bytes of the last letter in `gewinn\xC3\xBC` become
  // two underscores. An empty type becomes `_`, and 100 characters are cut to 64.
  const Case cases[] = {
      {0, "ready", -1, "", "", FrameName::Kind::Ready},
      {7, "final", -1, "", "", FrameName::Kind::Final},
      {1, "event", 0, "reveal", "reveal", FrameName::Kind::Event},
      {2, "event", 1, "ready", "ready", FrameName::Kind::Event},
      {3, "event", 2, "final", "final", FrameName::Kind::Event},
      {4, "event", 3, "set_total-win", "set_total-win", FrameName::Kind::Event},
      {5, "event", 4, "<script>alert(\"x\")</script>", "_script_alert__x____script_", FrameName::Kind::Event},
      {6, "event", 5, "../../etc/passwd", "______etc_passwd", FrameName::Kind::Event},
      {8, "event", 6, "a.b c'd", "a_b_c_d", FrameName::Kind::Event},
      {9, "event", 7, "gewinn\xC3\xBC", "gewinn__", FrameName::Kind::Event},
      {10, "event", 8, "", "_", FrameName::Kind::Event},
      {11, "event", 9, std::string(100, 'x'), std::string(64, 'x'), FrameName::Kind::Event},
      {1234, "event", 123456, "win", "win", FrameName::Kind::Event},
  };
  for (const auto& c : cases) {
    const std::string name = frameName(c.position, c.kind, c.index, c.type);
    SCOPED_TRACE(name);
    const auto f = parseFrameName(name);
    // Stops the test here, since the lines below dereference the optional.
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->position, static_cast<std::int64_t>(c.position));
    EXPECT_EQ(f->kind, c.want);
    EXPECT_EQ(f->eventIndex, c.want == FrameName::Kind::Event ? c.index : -1);
    EXPECT_EQ(f->type, c.wantType);
  }
  // The identity leaves out the position, and its event prefix keeps an event of type `ready`
  // apart from the ready frame.
  EXPECT_EQ(parseFrameName(frameName(2, "event", 1, "ready"))->identity(), "event-1-ready");
  EXPECT_EQ(parseFrameName(frameName(0, "ready", -1, ""))->identity(), "ready");
}

// Literal names hold the format itself in place: a matching change to writer and parser would
// still pass the round trip, but fail here.
TEST(FrameName, ReadsWhatRunsWrite) {
  struct Case {
    const char* name;
    std::int64_t position;
    FrameName::Kind kind;
    std::int64_t eventIndex;
    const char* type;
  } cases[] = {
      {"000-ready.png", 0, FrameName::Kind::Ready, -1, ""},
      {"001-event-0-reveal.png", 1, FrameName::Kind::Event, 0, "reveal"},
      {"012-event-11-set_total-win.png", 12, FrameName::Kind::Event, 11, "set_total-win"},
      {"007-final.png", 7, FrameName::Kind::Final, -1, ""},
      {"4097-final.png", 4097, FrameName::Kind::Final, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = parseFrameName(c.name);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->position, c.position);
    EXPECT_EQ(f->kind, c.kind);
    EXPECT_EQ(f->eventIndex, c.eventIndex);
    EXPECT_EQ(f->type, c.type);
  }
}

TEST(FrameName, RefusesEverythingElse) {
  // Near misses, mostly one defect each: two position digits or ten, an upper-case extension, a
  // negative index, an empty type, a slash or dot inside the type, a leading path.
  for (const char* name :
       {"", "screenshot.png", "00-ready.png", "000-ready.PNG", "000-ready", "000-start.png", "000-event-reveal.png",
        "000-event-1-.png", "000-event-1-a/b.png", "000-event-1-a.b.png", "../000-ready.png", "000-event--1-reveal.png",
        "0000000000-final.png", "-001-final.png", "000-final.png.png"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(parseFrameName(name).has_value());
  }
}

}  // namespace
