#include "lumivane/report/index_page.hpp"

#include <algorithm>
#include <vector>

#include "lumivane/report/json_view.hpp"
#include "lumivane/report/markup.hpp"
#include "lumivane/report/timeline.hpp"
#include "platform/json_value.hpp"

namespace lumivane::report {

namespace {

namespace json = platform::json;
using jsonview::array;
using jsonview::number;
using jsonview::text;

constexpr Trusted kStyle = R"css(
body{font:14px/1.4 system-ui,sans-serif;margin:0 24px 48px;color:#1d232a;background:#fafbfc}
h1{font-size:22px;margin:20px 0 4px}h2{font-size:18px;margin:0 0 6px}h3{font-size:15px;margin:18px 0 6px}
table{border-collapse:collapse;width:100%;background:#fff}th,td{border:1px solid #d6dbe1;padding:3px 6px;text-align:left;vertical-align:top}
th{background:#eef1f4;font-weight:600}td.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
.verdict{display:inline-block;padding:1px 8px;border-radius:9px;font-weight:600;color:#fff;font-size:12px}
.verdict.passed{background:#1f8a4c}.verdict.failed{background:#c62f2f}.verdict.error{background:#8a4b08}.verdict.refused{background:#6b3fa0}.verdict.starved{background:#5b6472}
section.order{border:1px solid #d6dbe1;border-radius:6px;background:#fff;padding:14px 16px;margin:22px 0}
.cols{display:flex;gap:16px;align-items:flex-start;flex-wrap:wrap}.cols>figure{margin:0;flex:0 0 360px}.cols>div{flex:1 1 480px;min-width:0}
img.screenshot{max-width:360px;border:1px solid #d6dbe1}
tr.check.fail td:first-child,tr.check.fail td:nth-child(2){color:#c62f2f;font-weight:600}tr.check.pass td:nth-child(2){color:#1f8a4c}
ol.causes{margin:4px 0 8px 18px;padding:0;color:#7a1c1c}ul.differences{margin:4px 0 0 18px;padding:0;color:#7a1c1c;font-family:ui-monospace,monospace;font-size:12px}
p.error{color:#8a4b08;font-weight:600;white-space:pre-wrap}.muted{color:#66707a}
td.url{word-break:break-all;font-family:ui-monospace,monospace;font-size:12px}tr.request.refused td,tr.message.refused td{color:#c62f2f}
svg.timeline{background:#fff;border:1px solid #d6dbe1;width:100%;height:auto}
svg text{font:11px system-ui,sans-serif;fill:#39424c}
td.why,ul.differences,p.error,ul.problems{overflow-wrap:anywhere}
.filmstrip{display:flex;flex-wrap:wrap;gap:10px}.filmstrip figure{margin:0;max-width:400px}
.filmstrip img{max-width:400px;max-height:360px;border:1px solid #d6dbe1;display:block}
.filmstrip figure.differs{max-width:100%;flex-basis:100%}.triple{display:flex;gap:6px;flex-wrap:wrap}
.filmstrip figure.differs img{border-color:#c62f2f}.filmstrip figcaption{font-size:12px;color:#39424c}
details>summary{cursor:pointer;font-weight:600;margin:18px 0 6px}
)css";

constexpr std::string_view kEventsCheck = "browser.events";
constexpr std::string_view kErrorsCheck = "browser.errors";
// How the worker words a problem that ended its drive of the page.
constexpr std::string_view kRunProblem = "browser run: ";

std::string seconds(std::int64_t ms) { return fixed1(static_cast<double>(ms) / 1000.0) + " s"; }

int rank(std::string_view verdict) {
  if (verdict == kError) return 0;
  if (verdict == kRefused) return 1;
  if (verdict == kFailed) return 2;
  return 3;
}

std::string anchor(const OrderOutcome& o) { return "order-" + o.name; }

void starvedBadge(MarkupWriter& w, const OrderOutcome& o) {
  if (!o.starved) return;
  w.trusted(" ");
  w.element("span", {{"class", "verdict starved"}}, "starved");
}

void verdictBadge(MarkupWriter& w, std::string_view verdict) {
  w.element("span", {{"class", "verdict " + std::string(verdict)}}, verdict);
}

// The one line the overview shows: what ended the run, where its trace
// knows; else the error; else the first event that differs (the heart of a
// replay); else a problem of the run; else the first difference.
std::string firstWhy(const OrderOutcome& o) {
  if (!o.causes.empty()) return o.causes.front();
  if (!o.error.empty()) return o.error;
  for (const auto& d : o.differences) {
    if (d.check == kEventsCheck && d.text.starts_with("event ")) return d.text;
  }
  for (const auto& d : o.differences) {
    if (d.check == kErrorsCheck && d.text.find(kRunProblem) != std::string::npos) return d.text;
  }
  if (!o.differences.empty()) return o.differences.front().text;
  return "";
}

json::Value parsed(const std::string& text) {
  auto v = json::parseValueTree(text);
  return v ? std::move(*v) : json::Value();
}

// A row of header cells.
void headRow(MarkupWriter& w, std::initializer_list<std::string_view> names) {
  auto thead = w.open("thead");
  auto tr = w.open("tr");
  for (const auto name : names) w.element("th", name);
}

void overview(MarkupWriter& w, const Summary& s, const std::vector<const OrderOutcome*>& orders) {
  {
    auto p = w.open("p", {{"class", "totals"}});
    w.text(std::to_string(s.orders.size()) + " orders: " + std::to_string(s.passed) + " passed, " +
           std::to_string(s.failed) + " failed, " + std::to_string(s.errors) + " could not complete, " +
           std::to_string(s.refused) + " refused");
    w.trusted(" &middot; ");
    w.text(seconds(s.wallMs));
    w.trusted(" &middot; ");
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
        auto tr = w.open("tr", {{"class", "order-row " + o->verdict}});
        {
          auto td = w.open("td");
          w.element("a", {{"href", "#" + anchor(*o)}}, o->name);
        }
        {
          auto td = w.open("td");
          verdictBadge(w, o->verdict);
          starvedBadge(w, *o);
        }
        w.element("td", {{"class", "num"}}, seconds(o->wallMs));
        w.element("td", failing);
        w.element("td", {{"class", "why"}}, firstWhy(*o));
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

void coverageTable(MarkupWriter& w, const std::vector<CoverageGroup>& coverage) {
  if (coverage.empty()) return;
  w.element("h3", "Coverage of the library by orders that passed");
  w.trusted("\n");
  {
    auto table = w.open("table", {{"class", "coverage"}});
    headRow(w, {"Mode", "Profile", "Event types", "Not reached", "Payout tiers", "Not reached"});
    auto tbody = w.open("tbody");
    w.trusted("\n");
    for (const auto& g : coverage) {
      {
        auto tr = w.open("tr");
        w.element("td", g.variant.empty() ? g.mode : g.mode + " / " + g.variant);
        w.element("td", g.profile);
        w.element("td", {{"class", "num"}},
                  std::to_string(g.eventTypesReached.size()) + " of " + std::to_string(g.eventTypes.size()));
        w.element("td", {{"class", "why"}}, joined(g.eventTypesMissed));
        w.element("td", {{"class", "num"}},
                  std::to_string(g.tiersReached.size()) + " of " + std::to_string(g.tiers.size()));
        w.element("td", {{"class", "why"}}, joined(g.tiersMissed));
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
    w.element("p", {{"class", "totals"}},
              std::to_string(r.planned) + " orders known: " + std::to_string(r.ran) + " ran, " +
                  std::to_string(r.passed) + " passed, " + std::to_string(r.failed) + " failed, " +
                  std::to_string(r.missing.size()) + " missing, " + std::to_string(r.flaky.size()) + " flaky, " +
                  std::to_string(r.duplicate.size()) + " with more than one outcome, " +
                  std::to_string(r.unbound.size()) + " outcomes unbound");
    w.trusted("\n");
    auto names = [&](Trusted kind, std::string_view title, const std::vector<std::string>& list) {
      if (list.empty()) return;
      w.element("h3", title);
      {
        auto ul = w.open("ul", {{"class", kind.view()}});
        for (const auto& name : list) {
          auto li = w.open("li");
          w.element("a", {{"href", "#order-" + name}}, name);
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

void checksTable(MarkupWriter& w, const OrderOutcome& o, const json::Value& verdict) {
  const auto& checks = array(verdict, "checks");
  if (checks.empty()) {
    w.element("p", {{"class", "muted"}}, "No verdict: the run gave no result to judge.");
    w.trusted("\n");
    return;
  }
  {
    auto table = w.open("table", {{"class", "checks"}});
    headRow(w, {"Check", "Status", "Detail"});
    auto tbody = w.open("tbody");
    w.trusted("\n");
    for (const auto& c : checks) {
      const std::string id = text(c, "id"), status = text(c, "status");
      {
        auto tr = w.open("tr", {{"class", "check " + status}});
        w.element("td", id);
        w.element("td", status);
        auto td = w.open("td");
        w.text(text(c, "detail"));
        bool any = false;
        for (const auto& d : o.differences) any = any || d.check == id;
        if (any) {
          auto ul = w.open("ul", {{"class", "differences"}});
          for (const auto& d : o.differences) {
            if (d.check == id) w.element("li", d.text);
          }
        }
      }
      w.trusted("\n");
    }
  }
  w.trusted("\n");
}

void requestsTable(MarkupWriter& w, const json::Value& trace) {
  const auto& requests = array(trace, "requests");
  if (requests.empty()) {
    w.element("p", {{"class", "muted"}}, "No requests recorded.");
    w.trusted("\n");
    return;
  }
  {
    auto table = w.open("table", {{"class", "requests"}});
    headRow(w, {"ms", "URL", "By", "Method", "Decision", "Reason", "Status", "Bytes"});
    auto tbody = w.open("tbody");
    w.trusted("\n");
    for (const auto& r : requests) {
      {
        auto tr = w.open("tr", {{"class", "request " + text(r, "decision")}});
        w.element("td", {{"class", "num"}}, fixed1(number(r, "atMs")));
        w.element("td", {{"class", "url"}}, text(r, "url"));
        w.element("td", text(r, "by"));
        w.element("td", text(r, "method"));
        w.element("td", text(r, "decision"));
        w.element("td", text(r, "reason"));
        w.element("td", {{"class", "num"}}, text(r, "status"));
        w.element("td", {{"class", "num"}}, text(r, "bytes"));
      }
      w.trusted("\n");
    }
  }
  w.trusted("\n");
}

void messagesTable(MarkupWriter& w, const json::Value& trace) {
  const auto& messages = array(trace, "messages");
  if (messages.empty()) {
    w.element("p", {{"class", "muted"}}, "No adapter messages recorded.");
    w.trusted("\n");
    return;
  }
  {
    auto table = w.open("table", {{"class", "messages"}});
    headRow(w, {"ms", "Verdict", "Message", "Problem"});
    auto tbody = w.open("tbody");
    w.trusted("\n");
    for (const auto& m : messages) {
      {
        auto tr = w.open("tr", {{"class", "message " + text(m, "verdict")}});
        w.element("td", {{"class", "num"}}, fixed1(number(m, "atMs")));
        w.element("td", text(m, "verdict"));
        w.element("td", {{"class", "url"}}, text(m, "text"));
        w.element("td", text(m, "problem"));
      }
      w.trusted("\n");
    }
  }
  w.trusted("\n");
}

void problemsList(MarkupWriter& w, const json::Value& trace, const json::Value& result) {
  std::vector<const std::string*> errors, warnings;
  for (const auto& e : array(result, "errors")) {
    if (const auto* s = std::get_if<std::string>(&e.v)) errors.push_back(s);
  }
  for (const auto& e : array(result, "warnings")) {
    if (const auto* s = std::get_if<std::string>(&e.v)) warnings.push_back(s);
  }
  const auto& notes = array(trace, "notes");
  if (errors.empty() && warnings.empty() && notes.empty()) {
    w.element("p", {{"class", "muted"}}, "No problems recorded.");
    w.trusted("\n");
    return;
  }
  {
    auto ul = w.open("ul", {{"class", "problems"}});
    w.trusted("\n");
    for (const auto* s : errors) {
      w.element("li", {{"class", "problem"}}, *s);
      w.trusted("\n");
    }
    for (const auto* s : warnings) {
      w.element("li", {{"class", "warning"}}, "warning: " + *s);
      w.trusted("\n");
    }
    for (const auto& n : notes) {
      std::string where = text(n, "url");
      if (!where.empty() && number(n, "line") > 0) where += ":" + text(n, "line");
      {
        auto li = w.open("li", {{"class", "note"}});
        w.text(fixed1(number(n, "atMs")) + " ms");
        w.trusted(" &middot; ");
        w.text(text(n, "kind") + ": " + text(n, "text"));
        if (!where.empty()) {
          w.trusted(" ");
          w.element("span", {{"class", "muted"}}, "(" + where + ")");
        }
      }
      w.trusted("\n");
    }
  }
  w.trusted("\n");
}

void orderSection(MarkupWriter& w, const OrderOutcome& o, const OrderFiles* f) {
  static const OrderFiles kNone;
  if (f == nullptr) f = &kNone;
  const json::Value trace = parsed(f->trace), verdict = parsed(f->verdict), result = parsed(f->result);
  {
    auto section = w.open("section", {{"class", "order " + o.verdict}, {"id", anchor(o)}});
    w.trusted("\n");
    {
      auto h2 = w.open("h2");
      w.text(o.name + " ");
      verdictBadge(w, o.verdict);
      starvedBadge(w, o);
      w.trusted(" ");
      w.element("span", {{"class", "muted"}}, seconds(o.wallMs));
    }
    w.trusted("\n");
    if (!o.conditions.empty()) {
      w.element("p", {{"class", "muted"}}, "How the page ran: " + o.conditions);
      w.trusted("\n");
    }
    {
      auto p = w.open("p", {{"class", "muted"}});
      w.text("Work order: " + o.work);
      w.trusted(" &middot; ");
      w.text("files in ");
      w.element("a", {{"href", "orders/" + o.name + "/"}}, "orders/" + o.name + "/");
    }
    w.trusted("\n");
    if (!o.causes.empty()) {
      w.element("p", {{"class", "error"}}, "Why the run ended:");
      {
        auto ol = w.open("ol", {{"class", "causes"}});
        for (const auto& c : o.causes) w.element("li", c);
      }
      w.trusted("\n");
    }
    if (!o.error.empty()) {
      w.element("p", {{"class", "error"}}, o.error);
      w.trusted("\n");
    }
    {
      auto cols = w.open("div", {{"class", "cols"}});
      {
        auto figure = w.open("figure");
        if (f->screenshotSrc.empty()) {
          w.element("p", {{"class", "muted"}}, "No screenshot.");
        } else {
          w.empty("img", {{"class", "screenshot"}, {"src", f->screenshotSrc}, {"alt", "Screenshot of " + o.name}});
        }
      }
      auto div = w.open("div");
      w.trusted("\n");
      checksTable(w, o, verdict);
    }
    w.trusted("\n");
    filmstripHTML(w, f->frames, trace);
    w.element("h3", "Timeline");
    w.trusted("\n");
    if (jsonview::member(trace, "phases") == nullptr) {
      w.element("p", {{"class", "muted"}}, "No trace recorded.");
      w.trusted("\n");
    } else {
      timelineSVG(w, trace);
    }
    // A passing order's tables are folded, so that failures stand out.
    const bool folded = o.verdict == kPassed;
    auto details = [&](Trusted kind, const std::string& summary, auto body) {
      {
        auto d = folded ? w.open("details", {{"class", kind.view()}})
                        : w.open("details", {{"class", kind.view()}, {"open", "", true}});
        w.element("summary", summary);
        w.trusted("\n");
        body();
      }
      w.trusted("\n");
    };
    details("requests", "Requests (" + std::to_string(array(trace, "requests").size()) + ")",
            [&] { requestsTable(w, trace); });
    details("messages", "Adapter messages (" + std::to_string(array(trace, "messages").size()) + ")",
            [&] { messagesTable(w, trace); });
    w.element("h3", "Problems and notes");
    w.trusted("\n");
    problemsList(w, trace, result);
  }
  w.trusted("\n");
}

}  // namespace

std::string renderIndex(const Summary& summary, const std::map<std::string, OrderFiles>& files,
                        const ReleaseVerdict* release) {
  std::vector<const OrderOutcome*> orders;
  for (const auto& o : summary.orders) orders.push_back(&o);
  std::stable_sort(orders.begin(), orders.end(),
                   [](const auto* a, const auto* b) { return rank(a->verdict) < rank(b->verdict); });

  const bool allPassed = summary.exit == kExitPassed;
  const std::string heading = release ? "Lumivane release" : "Lumivane run";
  MarkupWriter w(MarkupKind::Html);
  w.trusted("<!doctype html>\n");
  {
    auto html = w.open("html", {{"lang", "en"}});
    w.trusted("\n");
    {
      auto head = w.open("head");
      w.trusted("\n");
      w.empty("meta", {{"charset", "utf-8"}});
      w.trusted("\n");
      w.empty("meta", {{"name", "viewport"}, {"content", "width=device-width, initial-scale=1"}});
      w.trusted("\n");
      w.element("title", heading + ": " + (allPassed ? "all passed" : "not passed"));
      w.trusted("\n");
      {
        auto style = w.open("style");
        w.trusted(kStyle);
      }
      w.trusted("\n");
    }
    w.trusted("\n");
    {
      auto body = w.open("body");
      w.trusted("\n");
      w.element("h1", heading);
      w.trusted("\n");
      if (release) releaseSection(w, *release, orders);
      overview(w, summary, orders);
      for (const auto* o : orders) {
        auto it = files.find(o->name);
        orderSection(w, *o, it == files.end() ? nullptr : &it->second);
      }
    }
    w.trusted("\n");
  }
  w.trusted("\n");
  return w.take();
}

}  // namespace lumivane::report
