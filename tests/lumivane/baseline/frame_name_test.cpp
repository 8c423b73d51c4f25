/*
 * Checks that parseFrameName splits a frame's file name into position, kind, event index and type,
 * and gives no value for a name that strays from the pattern.
 */
#include "lumivane/baseline/frame_name.hpp"

#include <gtest/gtest.h>

namespace {

using lumivane::baseline::FrameName;
using lumivane::baseline::parseFrameName;

TEST(FrameName, ReadsWhatRunsWrite) {
  // Kinds without an event give eventIndex -1 and an empty type. Three digits are the least a
  // position has, not the most, as 4097 shows, and a type may itself contain dashes and
  // underscores.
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
  // Most of these differ from a good name in one detail, such as two or ten digits in the
  // position, a sign, an empty type or a path before the name.
  for (const char* name :
       {"", "screenshot.png", "00-ready.png", "000-ready.PNG", "000-ready", "000-start.png", "000-event-reveal.png",
        "000-event-1-.png", "000-event-1-a/b.png", "000-event-1-a.b.png", "../000-ready.png", "000-event--1-reveal.png",
        "0000000000-final.png", "-001-final.png", "000-final.png.png"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(parseFrameName(name).has_value());
  }
}

}  // namespace
