// Changes grouped by identity across orders: counted by frames and by
// distinct orders, the most widespread first, and kept through summary.json.
#include "lumivane/report/change_groups.hpp"

#include <gtest/gtest.h>

#include "lumivane/report/summary.hpp"

namespace {

using namespace lumivane::report;

// The summary is made from the change's name, so "title" reads "what title is" and a headline can
// be traced to its change.
OrderOutcome order(const std::string& name, const std::vector<std::pair<std::string, std::string>>& frames) {
  OrderOutcome o{.name = name, .verdict = kFailed};
  for (const auto& [frame, change] : frames) o.changes.push_back({frame, change, "what " + change + " is"});
  return o;
}

TEST(ChangeGroups, OneGroupPerChangeCountedByFramesAndOrders) {
  // "title" is on two frames of a and one of b, which makes 3 frames of 2 orders; "reel" is on one
  // frame of b. Order c has no changes and adds to neither group.
  const Summary s = summarize({order("a", {{"000-ready.png", "title"}, {"001-final.png", "title"}}),
                               order("b", {{"000-ready.png", "reel"}, {"001-final.png", "title"}}), order("c", {})},
                              0);
  ASSERT_EQ(s.changes.size(), 2u);
  EXPECT_EQ(s.changes[0].change, "title");
  EXPECT_EQ(changeHeadline(s.changes[0]), "what title is: 3 frames of 2 orders");
  EXPECT_EQ(s.changes[0].frames.back().order, "b");
  EXPECT_EQ(changeHeadline(s.changes[1]), "what reel is: 1 frame of 1 order");

  auto read = readSummary(summaryJSON(s));
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->changes.size(), 2u);
  EXPECT_EQ(read->changes[0].frameCount, 3);
  // orders[1] is b, so each order's own changes must survive the JSON as well as the groups.
  EXPECT_EQ(read->orders[1].changes[0].change, "reel");
}

}  // namespace
