#include "lumivane/report/index_page.hpp"

#include <algorithm>
#include <vector>

#include "lumivane/report/change_groups.hpp"
#include "lumivane/report/lead_fact.hpp"
#include "lumivane/report/markup.hpp"
#include "lumivane/report/order_page.hpp"
#include "lumivane/report/page_shell.hpp"

namespace lumivane::report {

namespace {

// The overview's one line of why; the order's page has all of it. A
// release of ten thousand orders keeps its index small this way.
constexpr std::size_t kWhyChars = 200;

// The same fact the order's page opens with.
std::string whyOf(const OrderOutcome& o) {
  auto fact = leadFact(o);
  return fact ? fact->text : "";
}

int rank(std::string_view verdict) {
  if (verdict == kError) return 0;
  if (verdict == kRefused) return 1;
  if (verdict == kFailed) return 2;
  return 3;
}

// At most kWhyChars bytes, cut where a character begins.
std::string shortened(std::string text) {
  if (text.size() <= kWhyChars) return text;
  std::size_t cut = kWhyChars;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "\u2026";
}

// `tally` is null where the release section above has already said it.
void overview(MarkupWriter& w, const Summary& s, const ReleaseVerdict* tally,
              const std::vector<const OrderOutcome*>& orders) {
  {
    auto p = w.open("p", {{"class", "totals"}});
    if (tally != nullptr) {
      w.text(tallySentence(*tally));
      w.trusted(" &middot; ");
    }
    // The batch's time, where it ran the orders: a batch takes at least as
    // long as its longest order, while gathering outcomes that ran
    // elsewhere takes a moment that says nothing about the release.
    std::int64_t longest = 0;
    for (const auto* o : orders) longest = std::max(longest, o->wallMs);
    if (s.wallMs > 0 && s.wallMs >= longest) {
      w.text(seconds(s.wallMs));
      w.trusted(" &middot; ");
    }
    w.text("exit status " + std::to_string(s.exit));
  }
  w.trusted("\n");
  {
    auto table = w.open("table", {{"class", "orders"}});
    headRow(w, {"Order", "Verdict", "Time", "Failing checks", "Why"});
    auto tbody = w.open("tbody");
    w.trusted("\n");
    for (const auto* o : orders) {
      std::string failing;
      for (const auto& id : o->failing) failing += (failing.empty() ? "" : ", ") + id;
      {
        auto tr = w.open("tr", {{"class", "order-row " + o->verdict}, {"id", "order-" + o->name}});
        {
          auto td = w.open("td");
          w.element("a", {{"href", "orders/" + hrefSegment(o->name) + "/" + kOrderPage}}, o->name);
        }
        {
          auto td = w.open("td");
          verdictBadge(w, o->verdict);
          starvedBadge(w, *o);
        }
        // A gathered outcome has no wall time of its own.
        w.element("td", {{"class", "num"}}, o->wallMs > 0 ? seconds(o->wallMs) : "");
        w.element("td", failing);
        w.element("td", {{"class", "why"}}, shortened(whyOf(*o)));
      }
      w.trusted("\n");
    }
  }
  w.trusted("\n");
}

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& x : list) out += (out.empty() ? "" : ", ") + x;
  return out;
}

std::string share(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  return std::to_string(part.size()) + " of " + std::to_string(whole.size());
}

void coverageTable(MarkupWriter& w, const std::vector<CoverageGroup>& coverage) {
  if (coverage.empty()) return;
  w.element("h3", "Coverage of the library by orders that passed");
  w.trusted("\n");
  {
    auto table = w.open("table", {{"class", "coverage"}});
    headRow(w, {"Mode", "Profile", "Event types", "Not reached", "On screen", "Only presented", "Payout tiers",
                "Not reached", "On screen", "Only presented"});
    auto tbody = w.open("tbody");
    w.trusted("\n");
    for (const auto& g : coverage) {
      {
        auto tr = w.open("tr");
        w.element("td", g.variant.empty() ? g.mode : g.mode + " / " + g.variant);
        w.element("td", g.profile);
        w.element("td", {{"class", "num"}}, share(g.eventTypesReached, g.eventTypes));
        w.element("td", {{"class", "why"}}, joined(g.eventTypesMissed));
        w.element("td", {{"class", "num"}}, share(g.eventTypesOnScreen, g.eventTypesReached));
        w.element("td", {{"class", "why"}}, joined(g.eventTypesOnlyPresented));
        w.element("td", {{"class", "num"}}, share(g.tiersReached, g.tiers));
        w.element("td", {{"class", "why"}}, joined(g.tiersMissed));
        w.element("td", {{"class", "num"}}, share(g.tiersOnScreen, g.tiersReached));
        w.element("td", {{"class", "why"}}, joined(g.tiersOnlyPresented));
      }
      w.trusted("\n");
    }
  }
  w.trusted("\n");
}

// The release manager's question first: did every known order run, once,
// and pass; then the orders that keep the answer from being yes.
void releaseSection(MarkupWriter& w, const ReleaseVerdict& r, const std::vector<const OrderOutcome*>& orders) {
  {
    auto section = w.open("section", {{"class", "release"}, {"id", "release"}});
    {
      auto h2 = w.open("h2");
      w.text("Release verdict ");
      verdictBadge(w, r.exit == kExitPassed ? kPassed : kFailed);
    }
    w.trusted("\n");
    w.element("p", {{"class", "totals"}}, tallySentence(r));
    w.trusted("\n");
    auto names = [&](Trusted kind, std::string_view title, const std::vector<std::string>& list) {
      if (list.empty()) return;
      w.element("h3", title);
      {
        auto ul = w.open("ul", {{"class", kind.view()}});
        for (const auto& name : list) {
          auto li = w.open("li");
          w.element("a", {{"href", "#order-" + hrefSegment(name)}}, name);
        }
      }
      w.trusted("\n");
    };
    names("missing", "Missing: no outcome bound to these orders", r.missing);
    std::vector<std::string> notPassed;
    for (const auto* o : orders) {
      const bool missing = std::find(r.missing.begin(), r.missing.end(), o->name) != r.missing.end();
      if (o->verdict != kPassed && !missing) notPassed.push_back(o->name);
    }
    names("failed", "Did not pass", notPassed);
    names("flaky", "Flaky: both passing and failing outcomes", r.flaky);
    names("duplicate", "More than one outcome", r.duplicate);
    if (!r.unbound.empty()) {
      w.element("h3", "Unbound outcomes: no known order's digest");
      {
        auto ul = w.open("ul", {{"class", "unbound"}});
        for (const auto& u : r.unbound) w.element("li", u.path + ": " + u.why);
      }
      w.trusted("\n");
    }
    coverageTable(w, r.coverage);
  }
  w.trusted("\n");
}

}  // namespace

std::string renderIndex(const Summary& summary, const ReleaseVerdict* release) {
  // The page states the tally once: the release's, else the batch's own.
  const ReleaseVerdict own = release ? ReleaseVerdict{} : tallyOf(summary.orders);
  std::vector<const OrderOutcome*> orders;
  for (const auto& o : summary.orders) orders.push_back(&o);
  std::stable_sort(orders.begin(), orders.end(),
                   [](const auto* a, const auto* b) { return rank(a->verdict) < rank(b->verdict); });
  const std::string heading = release ? "Lumivane release" : "Lumivane run";
  const bool allPassed = summary.exit == kExitPassed;
  return htmlPage(heading + ": " + (allPassed ? "all passed" : "not passed"), PageScript::Index, [&](MarkupWriter& w) {
    w.element("h1", heading);
    w.trusted("\n");
    if (release) releaseSection(w, *release, orders);
    overview(w, summary, release ? nullptr : &own, orders);
    changesSection(w, summary.changes);
  });
}

}  // namespace lumivane::report
