/*
 * Works out, for each library entry and profile of a plan, which event types and payout tiers
 * passing orders reached. A first pass walks the plan's books and collects sets under mode,
 * variant and profile; a second walks the library and splits its lists by those sets. The report
 * thus follows the library's order, and anything a book reached that the library doesn't list is
 * left out.
 */
#include "lumivane/gather/coverage.hpp"

#include <charconv>
#include <map>
#include <tuple>

#include "lumivane/plan/payout_tiers.hpp"

namespace lumivane::gather {

namespace {

using Key = std::tuple<std::string, std::string, std::string>;  // mode, variant, profile

struct Reached {
  std::set<std::string> types, tiers;
  std::set<std::string> typesOnScreen, tiersOnScreen;
};

// Gives -1 unless the whole text is a number: "250" gives 250, while "", "2.5" and "250x" give -1.
std::int64_t decimal(const std::string& text) {
  std::int64_t v = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() ? v : -1;
}

// The library's own list, split by whether a passing order reached each.
void split(const std::vector<std::string>& all, const std::set<std::string>& reached, std::vector<std::string>& hit,
           std::vector<std::string>& missed) {
  for (const auto& x : all) (reached.contains(x) ? hit : missed).push_back(x);
}

}  // namespace

std::vector<report::CoverageGroup> coverageOf(const plan::Plan& plan, const std::string& planDir,
                                              const std::vector<KnownOrder>& orders,
                                              const std::map<std::string, OnScreen>& passed) {
  std::map<std::string, const KnownOrder*> byPath;
  for (const auto& o : orders) byPath.emplace(o.path, &o);
  std::map<std::pair<std::string, std::string>, std::int64_t> costs;
  for (const auto& lib : plan.library) costs[{lib.mode, lib.variant}] = decimal(lib.costX100);
  const auto tierNames = plan::tierNames(plan.tiersX100);

  std::map<Key, Reached> reached;
  for (const auto& book : plan.books) {
    const std::int64_t payout = decimal(book.payoutX100);
    const std::int64_t cost = costs.contains({book.mode, book.variant}) ? costs[{book.mode, book.variant}] : -1;
    for (const auto& relative : book.orders) {
      const std::string path = planPath(planDir, relative);
      const auto it = byPath.find(path);
      const auto shown = passed.find(path);
      // An order counts only when it is both known and passed; the known order supplies the
      // profile for the key.
      if (it == byPath.end() || shown == passed.end()) continue;
      Reached& r = reached[{book.mode, book.variant, it->second->work.scenario.profile.name}];
      for (const auto& type : book.eventTypes) {
        r.types.insert(type);
        if (shown->second.eventTypes.contains(type)) r.typesOnScreen.insert(type);
      }
      // A payout of 0 still has a tier, but an unreadable payout or a missing, unreadable or zero
      // cost adds none; the event types above count regardless.
      if (payout >= 0 && cost > 0) {
        const std::string& tier = tierNames[plan::tierOf(payout, cost, plan.tiersX100)];
        r.tiers.insert(tier);
        if (shown->second.round) r.tiersOnScreen.insert(tier);
      }
    }
  }

  std::vector<report::CoverageGroup> out;
  for (const auto& lib : plan.library) {
    for (const auto& profile : plan.profiles) {
      report::CoverageGroup g{.mode = lib.mode, .variant = lib.variant, .profile = profile};
      for (const auto& t : lib.eventTypes) g.eventTypes.push_back(t.type);
      for (const auto& t : lib.tiers) {
        // A tier without books can't be reached by an order, so it isn't listed as missed.
        if (t.books > 0) g.tiers.push_back(t.tier);
      }
      // With no passing order this inserts empty sets, so everything lands in the missed lists.
      const Reached& r = reached[{lib.mode, lib.variant, profile}];
      split(g.eventTypes, r.types, g.eventTypesReached, g.eventTypesMissed);
      // Splits only what was reached: with types a, b, c, reached a, b and shown a, c is missed
      // and b only presented.
      split(g.eventTypesReached, r.typesOnScreen, g.eventTypesOnScreen, g.eventTypesOnlyPresented);
      split(g.tiers, r.tiers, g.tiersReached, g.tiersMissed);
      split(g.tiersReached, r.tiersOnScreen, g.tiersOnScreen, g.tiersOnlyPresented);
      out.push_back(std::move(g));
    }
  }
  return out;
}

}  // namespace lumivane::gather
