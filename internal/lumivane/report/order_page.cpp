/*
 * Reads the records an order's run left in its folder and turns them into one HTML page.
 * loadOrderFiles gathers raw text, the frames and a list of what could not be read; orderSection
 * parses that text once and hands the trees to the tables and lists below it, which all append to
 * the same MarkupWriter. Elements close when their variables leave scope, so the nested blocks
 * decide the shape of the page, and a newline meant to follow a tag has to stand outside its
 * block. Later parts leave out what earlier ones said, so the order of the sections matters.
 * linkOutcomes renders whole pages again from the folders, whose records must therefore already be
 * in place.
 */
#include "lumivane/report/order_page.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "lumivane/report/json_view.hpp"
#include "lumivane/report/lead_fact.hpp"
#include "lumivane/report/markup.hpp"
#include "lumivane/report/page_shell.hpp"
#include "lumivane/report/time_base.hpp"
#include "lumivane/report/timeline.hpp"
#include "lumivane/trace/trace_file.hpp"
#include "lumivane/verdict/order_verdict.hpp"
#include "lumivane/visual/amounts.hpp"
#include "lumivane/work/types.hpp"
#include "platform/files.hpp"
#include "platform/json_value.hpp"

namespace lumivane::report {

namespace {

namespace json = platform::json;
using jsonview::array;
using jsonview::number;
using jsonview::text;

constexpr const char* kScreenshot = "screenshot.png";
constexpr const char* kOutcomePrefix = "outcome-";
constexpr const char* kFailStatus = "fail";
// How the judgement words a problem under its check, how the run words a
// console message among its problems, and how the trace notes one.
constexpr std::string_view kProblem = "problem: ";
constexpr std::string_view kConsole = "console: ";
constexpr std::string_view kConsoleError = "console error";
constexpr std::string_view kConsoleWarning = "console warning";

// The check's row takes its id from here and the lead takes its link, so the two agree as long as
// both use this function.
std::string checkAnchor(std::string_view id) { return "check-" + std::string(id); }

// The first kept frame that differs from its approved image.
const FilmFrame* firstDiffering(const OrderFiles& f) {
  // The result points into f.frames, so it holds only while that vector is left unchanged; null
  // means that no kept frame is marked "differs".
  const auto it = std::ranges::find(f.frames, std::string_view("differs"), &FilmFrame::compared);
  return it == f.frames.end() ? nullptr : &*it;
}

// An empty file counts as no screenshot, so the page says so instead of showing a broken image. A
// folder or other non-regular file of that name is refused too.
bool nonEmptyFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Text that is empty or does not parse becomes a default Value, so rendering goes on without that
// record. Nothing is reported from here; messages about unreadable records come from
// loadOrderFiles.
json::Value parsed(const std::string& text) {
  auto v = json::parseValueTree(text);
  return v ? std::move(*v) : json::Value();
}

// Under the baseline check: its first differing frame, and the change it
// shows among the report's changes, each listed once.
void baselineLinks(MarkupWriter& w, const OrderFiles& f) {
  // Uses the same search as the lead, so both links lead to the same frame. Without a differing
  // frame among the kept ones nothing is written, not even the paragraph.
  const FilmFrame* d = firstDiffering(f);
  if (d == nullptr) return;
  auto p = w.open("p", {{"class", "frame-links"}});
  w.text("First differing frame: ");
  w.element("a", {{"href", "#" + hrefSegment(frameAnchor(d->name))}}, d->name);
  if (!d->change.empty()) {
    w.text(" \u00b7 its change ");
    // The target is on the report's index, not on this page, hence the path in front of the
    // fragment. This link is declared after the paragraph and so closes before it.
    auto a = w.open("a", {{"href", f.reportIndex + "#change-" + d->change}});
    w.element("code", d->change);
  }
}

// Draws one row per check from the parsed verdict, with the differences of that check taken from
// the outcome. A missing verdict and one without checks both end in the same sentence instead of
// an empty table.
void checksTable(MarkupWriter& w, const OrderOutcome& o, const OrderFiles& f, const json::Value& verdict) {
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
    // What failed first, so that it is on the first screen; each group in
    // the judgement's own order.
    std::vector<const json::Value*> ordered;
    // Pointers are reordered rather than the checks themselves; they point into `verdict`, which
    // the caller keeps alive for the whole section.
    for (const auto& c : checks) ordered.push_back(&c);
    // The partition must be the stable one to keep the order within both groups: a pass, b fail, c
    // pass, d fail becomes b, d, a, c.
    std::ranges::stable_partition(ordered, [](const json::Value* c) { return text(*c, "status") == kFailStatus; });
    for (const auto* check : ordered) {
      const auto& c = *check;
      const std::string id = text(c, "id"), status = text(c, "status");
      {
        auto tr = w.open("tr", {{"class", "check " + status}, {"id", checkAnchor(id)}});
        w.element("td", id);
        w.element("td", status);
        auto td = w.open("td");
        w.text(text(c, "detail"));
        // Looks for a match before opening the list, so that a check without differences gets no
        // empty one. A failing check can also end up here without any, since addVerdictFacts stops
        // at kMaxDifferences for the whole order.
        bool any = false;
        for (const auto& d : o.differences) any = any || d.check == id;
        if (any) {
          auto ul = w.open("ul", {{"class", "differences"}});
          for (const auto& d : o.differences) {
            if (d.check == id) w.element("li", d.text);
          }
        }
        if (id == visual::kBaselineCheck && status == kFailStatus) baselineLinks(w, f);
      }
      w.trusted("\n");
    }
  }
  w.trusted("\n");
}

// The one fact a reviewer needs first (lead_fact.hpp), linked to the frame
// that shows it when the frame is kept, else to its check. A wrong amount
// counts the boxes that differ; any other, the differences of its check.
void firstFailureLead(MarkupWriter& w, const OrderOutcome& o, const OrderFiles& f, const LeadFact& fact) {
  // Counts what lies beyond the one difference the lead already states, so 0 leaves the "more"
  // remark out.
  std::size_t more = 0;
  std::string frame;
  if (fact.check == visual::kAmountsCheck) {
    // The amounts are read again from the verdict's text because the outcome does not carry the
    // boxes. If that reading fails, `frame` stays empty and the lead falls back to the link to its
    // check.
    if (auto file = verdict::readVerdictFile(f.verdict)) {
      const visual::AmountBox* first = nullptr;
      for (const auto& b : file->amounts) {
        if (b.outcome != visual::kAmountDiffers) continue;
        if (first == nullptr) {
          first = &b;
        } else {
          // The first differing box supplies the frame and each later one is counted: three
          // differing boxes give "(and 2 more)".
          ++more;
        }
      }
      if (first != nullptr) frame = first->frame;
    }
  } else if (!fact.check.empty()) {
    // One of the counted differences is the lead itself, hence the minus one: three differences of
    // the check give "(and 2 more)". The count covers the differences the outcome holds, which
    // addVerdictFacts limits.
    more = static_cast<std::size_t>(std::ranges::count(o.differences, fact.check, &Difference::check)) - 1;
  }
  if (fact.check == visual::kBaselineCheck) {
    if (const auto* d = firstDiffering(f)) frame = d->name;
  }
  // A frame can be named by the verdict without being among those on this page, and a link to it
  // would lead nowhere. So the name is looked up among the kept frames first.
  const bool kept = std::ranges::any_of(f.frames, [&](const FilmFrame& k) { return k.name == frame; });
  {
    auto p = w.open("p", {{"class", "lead"}, {"id", "first-failure"}});
    w.text(fact.text);
    if (more > 0) w.text(" (and " + std::to_string(more) + " more)");
    if (kept) {
      w.trusted(" ");
      w.element("a", {{"href", "#" + hrefSegment(frameAnchor(frame))}}, "see the frame");
    } else if (!fact.check.empty()) {
      w.trusted(" ");
      w.element("a", {{"href", "#" + checkAnchor(fact.check)}}, "see the check");
    }
  }
  w.trusted("\n");
}

// The origin records requests on its own threads, which know no page time.
void requestsTable(MarkupWriter& w, const json::Value& trace) {
  // Rows follow the trace's order and are not sorted by time. The caller leaves the table out when
  // there are no requests, so no empty case is handled here.
  const auto& requests = array(trace, "requests");
  {
    auto scroll = w.open("div", {{"class", "wide"}});
    auto table = w.open("table", {{"class", "requests"}});
    headRow(w, {"Wall ms", "URL", "By", "Method", "Decision", "Reason", "Status", "Bytes"});
    auto tbody = w.open("tbody");
    w.trusted("\n");
    std::size_t n = 0;
    for (const auto& r : requests) {
      {
        // Ids count from 0 in the trace's order, so the third row is request-2.
        auto tr = w.open("tr", {{"class", "request " + text(r, "decision")}, {"id", "request-" + std::to_string(n++)}});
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

void messagesTable(MarkupWriter& w, const json::Value& trace, const TimeBase& base) {
  const auto& messages = array(trace, "messages");
  {
    auto scroll = w.open("div", {{"class", "wide"}});
    auto table = w.open("table", {{"class", "messages"}});
    // The page-time column exists only for a stepped time base. The rows below test the same
    // condition, and the two must change together or the cells slide under the wrong headings.
    if (base.stepped()) {
      headRow(w, {"Page ms", "Wall ms", "Verdict", "Message", "Problem"});
    } else {
      headRow(w, {"Wall ms", "Verdict", "Message", "Problem"});
    }
    auto tbody = w.open("tbody");
    w.trusted("\n");
    std::size_t n = 0;
    for (const auto& m : messages) {
      {
        auto tr = w.open("tr", {{"class", "message " + text(m, "verdict")}, {"id", "message-" + std::to_string(n++)}});
        if (base.stepped()) w.element("td", {{"class", "num"}}, base.page(m));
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

// The same text, one of them perhaps cut short where the other goes on.
bool sameText(std::string_view a, std::string_view b) {
  // Drops a trailing "..." from either text, then accepts one as the beginning of the other:
  // "Failed to lo..." matches "Failed to load". The test for empty texts is needed because every
  // text starts with the empty one, so a bare "..." would otherwise match anything.
  const auto whole = [](std::string_view t) { return t.ends_with("...") ? t.substr(0, t.size() - 3) : t; };
  const std::string_view x = whole(a), y = whole(b);
  return !x.empty() && !y.empty() && (x.starts_with(y) || y.starts_with(x));
}

// Whether the checks or the causes above already say `problem`.
bool saidAbove(const OrderOutcome& o, std::string_view problem) {
  // A difference counts only if it is worded as a problem; its prefix is removed before comparing,
  // because the result's errors come without it.
  for (const auto& d : o.differences) {
    if (d.text.starts_with(kProblem) && sameText(std::string_view(d.text).substr(kProblem.size()), problem)) {
      return true;
    }
  }
  // Causes and the error may wrap a problem in a longer sentence, so it is searched for anywhere
  // inside them. Unlike sameText this needs the problem in full; a shortened copy is not
  // recognised here.
  return std::ranges::any_of(o.causes, [&](const std::string& c) { return c.find(problem) != std::string::npos; }) ||
         (!o.error.empty() && o.error.find(problem) != std::string::npos);
}

// What the checks and causes have not said, each once: a problem under its
// check is not repeated; a console message the trace noted is shown as the
// note, which says when and where, rather than as the result's copy of it.
void problemsList(MarkupWriter& w, const OrderOutcome& o, const json::Value& trace, const json::Value& result,
                  const TimeBase& base) {
  const auto& notes = array(trace, "notes");
  const auto noted = [&](std::string_view kind, std::string_view message) {
    return std::ranges::any_of(
        notes, [&](const json::Value& n) { return text(n, "kind") == kind && sameText(text(n, "text"), message); });
  };
  // These point at strings inside `result`, which must outlive the list.
  std::vector<const std::string*> errors, warnings;
  // Errors the page has already said are remembered, not just dropped: they also silence the
  // matching console notes below, and they decide which sentence an empty list gets.
  std::vector<std::string> saidErrors;
  for (const auto& e : array(result, "errors")) {
    // Entries that are not strings are passed over.
    const auto* s = std::get_if<std::string>(&e.v);
    if (s == nullptr) continue;
    // Each error goes one of three ways. Said above, it is remembered; a console message with a
    // matching note is left to that note; the rest are listed. So "console: x failed" beside a
    // "console error" note "x failed" appears once, as the note with its time and place.
    if (saidAbove(o, *s)) {
      saidErrors.push_back(*s);
    } else if (!(s->starts_with(kConsole) && noted(kConsoleError, s->substr(kConsole.size())))) {
      errors.push_back(s);
    }
  }
  for (const auto& e : array(result, "warnings")) {
    const auto* s = std::get_if<std::string>(&e.v);
    // Warnings are compared with the notes as they stand, with no prefix to remove, and are not
    // checked against what the page said above.
    if (s != nullptr && !noted(kConsoleWarning, *s)) warnings.push_back(s);
  }
  std::vector<const json::Value*> shownNotes;
  for (const auto& n : notes) {
    // Without this a console error already said under a check would come back through its note.
    // Notes of other kinds are kept whatever they say.
    const bool said = text(n, "kind") == kConsoleError && std::ranges::any_of(saidErrors, [&](const std::string& e) {
                        return e.starts_with(kConsole) && sameText(e.substr(kConsole.size()), text(n, "text"));
                      });
    if (!said) shownNotes.push_back(&n);
  }
  if (errors.empty() && warnings.empty() && shownNotes.empty()) {
    // "No problems recorded" would contradict the checks above when errors were found and merely
    // said there, so that case has its own sentence.
    if (!saidErrors.empty()) {
      w.element("p", {{"class", "muted"}}, "None beyond what the checks above say.");
      w.trusted("\n");
      return;
    }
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
    for (const auto* note : shownNotes) {
      const auto& n = *note;
      std::string where = text(n, "url");
      // The line is added only when it is above zero, so a note without one shows its URL alone;
      // without a URL the place is left out altogether.
      if (!where.empty() && number(n, "line") > 0) where += ":" + text(n, "line");
      {
        auto li = w.open("li", {{"class", "note"}});
        w.text(base.at(n));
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

// Lays out the whole page body. `f` must not be null. The three parsed trees live until the
// section is done, since the tables and lists keep references and pointers into them.
void orderSection(MarkupWriter& w, const OrderOutcome& o, const OrderFiles* f) {
  const json::Value trace = parsed(f->trace), verdict = parsed(f->verdict), result = parsed(f->result);
  {
    auto section = w.open("section", {{"class", "order " + o.verdict}, {"id", "order-" + o.name}});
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
    // An order that passed gets no lead. The value is kept after it is written because the causes
    // and the error below consult it to avoid saying the same thing twice.
    const auto lead = o.verdict == kPassed ? std::nullopt : leadFact(o);
    if (lead) firstFailureLead(w, o, *f, *lead);
    if (!o.conditions.empty()) {
      w.element("p", {{"class", "muted"}}, "How the page ran: " + o.conditions);
      w.trusted("\n");
    }
    {
      auto p = w.open("p", {{"class", "muted"}});
      w.text("Work order: " + o.work);
      w.trusted(" &middot; ");
      // Only links into its own folder: a gathered order's further outcomes
      // lie one folder deeper, with the same page.
      w.element("a", {{"href", "./"}}, "the order's files");
    }
    w.trusted("\n");
    if (!f->otherOutcomes.empty()) {
      w.element("p", {{"class", "error"}}, "More than one outcome is bound to this order; each has a page of its own:");
      {
        auto ul = w.open("ul", {{"class", "outcomes"}});
        for (const auto& other : f->otherOutcomes) {
          auto li = w.open("li");
          w.element("a", {{"href", other.href}}, other.label);
          w.trusted(" ");
          verdictBadge(w, other.verdict);
        }
      }
      w.trusted("\n");
    }
    // The lead has said a sole cause, or the error, already.
    if (o.causes.size() > 1 || (o.causes.size() == 1 && !(lead && lead->fromCauses))) {
      w.element("p", {{"class", "error"}}, "Why the run ended:");
      {
        auto ol = w.open("ol", {{"class", "causes"}});
        for (const auto& c : o.causes) w.element("li", c);
      }
      w.trusted("\n");
    }
    // Left out only when the lead used the error word for word; a lead built from anything else
    // leaves the error to be said here.
    if (!o.error.empty() && !(lead && lead->text == o.error)) {
      w.element("p", {{"class", "error"}}, o.error);
      w.trusted("\n");
    }
    for (const auto& why : f->unreadable) {
      w.element("p", {{"class", "error"}}, "Not shown: " + why);
      w.trusted("\n");
    }
    {
      auto cols = w.open("div", {{"class", "cols"}});
      {
        // The figure sits in a block of its own so that it closes before the checks' div opens,
        // which makes the two siblings inside "cols".
        auto figure = w.open("figure");
        if (f->screenshotSrc.empty()) {
          w.element("p", {{"class", "muted"}}, "No screenshot.");
        } else {
          w.empty("img", {{"class", "screenshot"}, {"src", f->screenshotSrc}, {"alt", "Screenshot of " + o.name}});
        }
      }
      auto div = w.open("div");
      w.trusted("\n");
      checksTable(w, o, *f, verdict);
    }
    w.trusted("\n");
    filmstripHTML(w, f->frames, trace, f->reportIndex, o.verdict != kPassed);
    if (f->framesNotKept > 0) {
      w.element("p", {{"class", "muted"}},
                std::to_string(f->framesNotKept) +
                    " frames were judged and not kept: an outcome that passed keeps only its screenshot.");
      w.trusted("\n");
    }
    // What the trace does not have is left out, and said once.
    const TimeBase base = TimeBase::of(trace);
    std::vector<std::string> notRecorded;
    // The timeline asks only whether "phases" is present, while requests and messages also count
    // as not recorded when their arrays are empty.
    if (jsonview::member(trace, "phases") != nullptr) {
      w.element("h3", "Timeline \u00b7 wall time since the browser started");
      w.trusted("\n");
      {
        auto scroll = w.open("div", {{"class", "wide timeline"}});
        timelineSVG(w, trace);
      }
      w.trusted("\n");
    } else {
      notRecorded.emplace_back("timeline");
    }
    // A passing order's tables are folded, so that failures stand out.
    const bool folded = o.verdict == kPassed;
    // Wraps a table in a fold: `body` runs while the details element is open, so what it writes
    // lands inside. `kind` is Trusted and so has to be a literal at each call.
    auto details = [&](Trusted kind, const std::string& summary, auto body) {
      {
        // An Element can be neither copied nor moved. Both arms make a fresh one, which is built
        // directly in `d`, so the tag is opened and closed exactly once. A named Element in either
        // arm would not compile.
        auto d = folded ? w.open("details", {{"class", kind.view()}})
                        : w.open("details", {{"class", kind.view()}, {"open", "", true}});
        w.element("summary", summary);
        w.trusted("\n");
        body();
      }
      w.trusted("\n");
    };
    if (const auto n = array(trace, "requests").size(); n > 0) {
      details("requests", "Requests (" + std::to_string(n) + ") \u00b7 wall time since the browser started",
              [&] { requestsTable(w, trace); });
    } else {
      notRecorded.emplace_back("requests");
    }
    if (const auto n = array(trace, "messages").size(); n > 0) {
      details("messages", "Adapter messages (" + std::to_string(n) + ") \u00b7 " + base.named(),
              [&] { messagesTable(w, trace, base); });
    } else {
      notRecorded.emplace_back("adapter messages");
    }
    if (!notRecorded.empty()) {
      std::string list;
      for (std::size_t i = 0; i < notRecorded.size(); ++i) {
        // Puts commas between the entries and "or" before the last: three give "timeline, requests
        // or adapter messages", two give "requests or adapter messages".
        list += (i == 0 ? "" : i + 1 == notRecorded.size() ? " or " : ", ") + notRecorded[i];
      }
      // The trace text is empty when the file is absent and also when it could not be read; in the
      // second case the reason already stands above under "Not shown".
      w.element("p", {{"class", "muted"}}, (f->trace.empty() ? "No trace: no " : "The trace has no ") + list + ".");
      w.trusted("\n");
    }
    w.element("h3", "Problems and notes \u00b7 " + base.named());
    w.trusted("\n");
    problemsList(w, o, trace, result, base);
  }
  w.trusted("\n");
}

}  // namespace

// Collects the folder's records without failing: an absent record leaves its text empty, and one
// that cannot be read adds its reason to `unreadable`, so a page can be written in either case.
OrderFiles loadOrderFiles(const std::string& dir, bool framesKept) {
  OrderFiles f;
  // A record that is there and cannot be read is said on the page, never
  // shown as if the run had not written it.
  std::size_t traceFrames = 0;
  if (auto trace = readTraceIn(dir); !trace) {
    f.unreadable.push_back(trace.error().text());
  } else if (*trace) {
    // Counted here because the parsed tree is not kept, only its text. Without a readable trace
    // the count stays 0 and the page says nothing about frames it does not show.
    traceFrames = array((*trace)->tree, "frames").size();
    f.trace = std::move((*trace)->text);
  }
  if (auto text = verdict::readVerdictText(dir); !text) {
    f.unreadable.push_back(text.error().text());
  } else if (*text) {
    // This parse serves only to report an error, and must come before the next line moves the text
    // away. The text is kept even when the parse fails, so the page can still show what it finds
    // in it.
    if (auto file = verdict::readVerdictFile(**text); !file) f.unreadable.push_back(file.error().text());
    f.verdict = std::move(**text);
  }
  if (auto result = platform::readFileIfPresent(dir + "/result.json", WorkReadCap); !result) {
    f.unreadable.push_back(result.error().text());
  } else {
    // The result is taken as it is, without a trial parse, so malformed content adds no entry to
    // `unreadable`.
    f.result = result->value_or("");
  }
  if (nonEmptyFile(dir + "/" + kScreenshot)) f.screenshotSrc = kScreenshot;
  if (framesKept) {
    f.frames = loadFilmstrip(dir);
  } else {
    // Frames that were not kept are counted from the trace, the one record here that still tells
    // how many there were.
    f.framesNotKept = traceFrames;
  }
  return f;
}

// Works from its arguments alone and reads no files, so the same outcome and files give the same
// body.
std::string renderOrderPage(const OrderOutcome& o, const OrderFiles& files) {
  return htmlPage("Lumivane order " + o.name + ": " + o.verdict, PageScript::Order,
                  [&](MarkupWriter& w) { orderSection(w, o, &files); });
}

platform::Result<void> writeOrderPage(const std::string& dir, const OrderOutcome& o, bool framesKept,
                                      const std::vector<OutcomeLink>& otherOutcomes, const std::string& reportIndex) {
  OrderFiles files = loadOrderFiles(dir, framesKept);
  files.otherOutcomes = otherOutcomes;
  // An empty path leaves the default of OrderFiles in place, which suits a page lying directly in
  // its order's folder.
  if (!reportIndex.empty()) files.reportIndex = reportIndex;
  return platform::writeFileShared(dir + "/" + kOrderPage, renderOrderPage(o, files));
}

std::string outcomeDir(const std::string& orderDir, std::size_t k) {
  return orderDir + "/" + kOutcomePrefix + std::to_string(k);
}

platform::Result<void> linkOutcomes(const std::string& orderDir, const std::vector<const OrderOutcome*>& outcomes) {
  // Each outcome's folder, relative to the order's folder.
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // For three outcomes this gives "", "outcome-2/" and "outcome-3/". The index counts from 0
    // while the folders count from 1, with the first outcome in the order's own folder.
    folders.push_back(i == 0 ? std::string() : kOutcomePrefix + std::to_string(i + 1) + "/");
  }
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // Further outcomes lie one folder deeper, so their links climb first: outcome 2 reaches the
    // first at "../index.html" and the third at "../outcome-3/index.html", while the first reaches
    // the second at "outcome-2/index.html".
    const std::string up = i == 0 ? "" : "../";
    std::vector<OutcomeLink> others;
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
      if (k == i) continue;
      const std::string label = k == 0 ? "the outcome shown for the order" : "outcome " + std::to_string(k + 1);
      others.push_back({up + folders[k] + kOrderPage, label, outcomes[k]->verdict});
    }
    // Must name the same folders as the relative links built above; both use the same prefix and
    // the index plus one.
    const std::string dir = i == 0 ? orderDir : outcomeDir(orderDir, i + 1);
    // The deeper pages need one more step up to reach the report's index, "../../../index.html";
    // the first passes an empty path and keeps the default. kOrderPage can serve here because the
    // index page has the same file name.
    LV_TRY(writeOrderPage(dir, *outcomes[i], outcomes[i]->verdict != kPassed, others,
                          i == 0 ? "" : "../../../" + std::string(kOrderPage)));
  }
  return {};
}

}  // namespace lumivane::report
