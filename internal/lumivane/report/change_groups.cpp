/*
 * Turns the changes recorded per order into one list of distinct changes and renders it as an HTML
 * section. groupChanges inverts the nesting, from changes within orders to frames and orders
 * within changes, and fills in the counts that changeHeadline puts into words. changesSection
 * prints the groups in the sequence it is given, without sorting again.
 */
#include "lumivane/report/change_groups.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "lumivane/report/order_page.hpp"
#include "lumivane/report/page_shell.hpp"
#include "lumivane/visual/baseline_check.hpp"

namespace lumivane::report {

namespace {

std::string counted(std::int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

std::vector<ChangeGroup> groupChanges(const std::vector<OrderOutcome>& orders) {
  std::map<std::string, ChangeGroup> byId;
  // Sets, since an order adds an entry to frames for each frame it differs on but must count once:
  // two frames of one order give frameCount 2 and orderCount 1.
  std::map<std::string, std::set<std::string>> ordersOf;
  for (const auto& o : orders) {
    for (const auto& c : o.changes) {
      ChangeGroup& g = byId[c.change];
      if (g.change.empty()) g = {.change = c.change, .summary = c.summary};
      g.frames.push_back({o.name, c.frame});
      ordersOf[c.change].insert(o.name);
    }
  }
  std::vector<ChangeGroup> groups;
  for (auto& [id, g] : byId) {
    g.frameCount = static_cast<std::int64_t>(g.frames.size());
    g.orderCount = static_cast<std::int64_t>(ordersOf[id].size());
    groups.push_back(std::move(g));
  }
  // The map yields the groups in ascending identity, and only a stable sort keeps that sequence
  // among groups with equal frame counts.
  std::ranges::stable_sort(groups,
                           [](const ChangeGroup& a, const ChangeGroup& b) { return a.frameCount > b.frameCount; });
  return groups;
}

std::string changeHeadline(const ChangeGroup& g) {
  return g.summary + ": " + counted(g.frameCount, "frame", "frames") + " of " +
         counted(g.orderCount, "order", "orders");
}

void changesSection(MarkupWriter& w, const std::vector<ChangeGroup>& groups) {
  if (groups.empty()) return;
  auto section = w.open("section", {{"class", "changes"}, {"id", "changes"}});
  w.element("h2", "Changes from the approved baseline");
  w.trusted("\n");
  w.element("p",
            "Each change is listed once, however many frames show it; approve it by its identity with "
            "lumivane-approve --change.");
  w.trusted("\n");
  auto ul = w.open("ul", {{"class", "change-groups"}});
  for (const auto& g : groups) {
    auto li = w.open("li", {{"id", "change-" + g.change}});
    w.element("code", g.change);
    w.text(" ");
    w.text(changeHeadline(g) + ": ");
    std::string previous;
    for (std::size_t i = 0; i < g.frames.size(); ++i) {
      const auto& f = g.frames[i];
      // Relies on an order's frames standing together, as groupChanges leaves them: frames 1 and 2
      // of A, then 1 of B, read "A 1, 2; B 1", each order named and linked once.
      if (i > 0) w.text(f.order == previous ? ", " : "; ");
      const std::string order = "orders/" + hrefSegment(f.order) + "/";
      if (f.order != previous) {
        w.element("a", {{"href", order + kOrderPage}}, f.order);
        w.text(" ");
      }
      // The diff image marks the change; a frame of another size has none.
      const std::string diff = order + visual::kDiffFolder + "/" + hrefSegment(f.frame);
      w.element("a", {{"href", diff}}, f.frame);
      previous = f.order;
    }
    w.trusted("\n");
  }
}

}  // namespace lumivane::report
