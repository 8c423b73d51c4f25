/*
 * Turns each failing check of a report into sentences that say what differs. explain builds one
 * Facts from the work order, the result and the report, capturing the book again so that the
 * replay checks have values to compare, and then picks a function for each failing check from a
 * table keyed by check id. Those functions share helpers that compare event lists and profiles or
 * pick out recorded problems, and they return plain lines. The lines are capped last, so their
 * order decides what a reader gets to see, and an empty list becomes one general sentence.
 */
#include "lumivane/verdict/explain.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "lumivane/verdict/evidence_check.hpp"
#include "platform/json_diff.hpp"
#include "platform/json_value.hpp"
#include "platform/json_write.hpp"
#include "platform/utf8.hpp"
#include "releaseqa/book_reading.hpp"
#include "releaseqa/capture.hpp"

namespace lumivane::verdict {
namespace {

using releaseqa::Event;
using releaseqa::Profile;
using Lines = std::vector<std::string>;

// Enough to see where a long list goes wrong without burying it.
constexpr std::size_t kMaxLines = 8;
// Long values (a whole saved event, a problem text) are cut for reading.
constexpr std::size_t kMaxValueBytes = 300;

// The phone trap behind a measured viewport larger than the profile's: the
// emulated phone lays the page out at its device width until content is
// wider, then widens its layout viewport to fit (390 requested, a 600 px
// canvas added, 600 by 1299 observed) and scales the page down.
constexpr std::string_view kWidenedViewport =
    "likely cause: content wider than the viewport widens a phone's layout viewport (a canvas sized from innerWidth "
    "or a fixed width, then innerWidth read again); size the canvas from the profile's width and height, or from "
    "visualViewport, and keep every element within the viewport (docs/adapter.md, \"Traps\")";

// Cuts between UTF-8 sequences, so a character is kept whole or dropped. With a limit of 300 and a
// three-byte character starting at byte 299, 299 + 3 is over the limit and the cut stays at 299.
// The dots come on top of the limit.
std::string clip(std::string_view text, std::size_t limit = kMaxValueBytes) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = 0;
  while (cut < text.size()) {
    // Counting at least one byte keeps the loop moving where no valid sequence starts.
    const std::size_t n = std::max<std::size_t>(platform::utf8::sequenceLength(text, cut), 1);
    if (cut + n > limit) break;
    cut += n;
  }
  return std::string(text.substr(0, cut)) + "...";
}

// Written as a JSON string, so an empty value shows as a pair of quotes and control characters
// come out escaped.
std::string quoted(std::string_view text) {
  std::string out;
  platform::json::appendQuoted(out, text);
  return out;
}

// Keeps the first kMaxLines and says how many more there were.
Lines capped(Lines lines) {
  // Eleven lines become the first eight and "... and 3 more", so a capped list has at most nine
  // entries.
  if (lines.size() <= kMaxLines) return lines;
  const std::size_t more = lines.size() - kMaxLines;
  lines.resize(kMaxLines);
  lines.push_back("... and " + std::to_string(more) + " more");
  return lines;
}

// Uses the index the event itself records, which need not be its position in the list.
std::string eventName(const Event& e) { return "event " + std::to_string(e.index) + " (" + e.type + ")"; }

// The saved event at `index` as compact JSON, read from the book's events.
std::optional<std::string> savedEventJSON(const library::Book& book, std::size_t index) {
  // Each step that can fail gives nullopt, and the caller then leaves its line out: the saved
  // event is an extra for the reader, not a reason to fail the explanation.
  auto events = releaseqa::inspectEvents(book);
  if (!events) return std::nullopt;
  auto tree = platform::json::parseValueTree(events->raw);
  if (!tree) return std::nullopt;
  const auto* list = std::get_if<platform::json::Value::Array>(&tree->v);
  if (!list || index >= list->size()) return std::nullopt;
  return platform::json::writeValueTree((*list)[index]);
}

// How two event lists differ, the first list being the saved one: per index
// the first member in which the two summaries differ, then the events that
// only one side has, the first of them named and the rest counted.
Lines eventDifferences(const std::vector<Event>& saved, const std::vector<Event>& other, std::string_view otherName) {
  const std::string side(otherName);
  Lines lines;
  // Events are paired by position and never realigned. For saved A, B, C against A, C, the second
  // pair differs (B against C) and C is then reported as saved only.
  const std::size_t common = std::min(saved.size(), other.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Both sides are written with the same setting for absent lists, so a reported difference
    // comes from the events and not from how they were written.
    const auto d = platform::json::firstDifference(json::writeRecord(saved[i], json::AbsentList::Null),
                                                   json::writeRecord(other[i], json::AbsentList::Null));
    if (!d) continue;
    lines.push_back(eventName(saved[i]) + ": " + side + " differs at " + d->path + ": saved " + d->left + ", " + side +
                    " " + d->right);
  }
  auto onlyOneSide = [&](const std::vector<Event>& longer, std::string_view what) {
    // Also keeps the subtraction below from wrapping around, since the sizes are unsigned.
    if (longer.size() <= common) return;
    // With five events against three, common is 3 and after is 5 - 3 - 1 = 1: the fourth event is
    // named and one more is counted.
    const std::size_t after = longer.size() - common - 1;
    lines.push_back(eventName(longer[common]) +
                    (after == 0 ? std::string() : " and the " + std::to_string(after) + " after it") + ": " +
                    std::string(what));
  };
  // At most one of these two calls adds a line, because common is the full length of the shorter
  // list.
  onlyOneSide(saved, "saved, not " + side);
  onlyOneSide(other, side + ", not saved");
  return lines;
}

Lines profileDifferences(const Profile& requested, const Profile& observed) {
  Lines lines;
  auto differs = [&](std::string_view member, const std::string& want, const std::string& got) {
    if (want != got) lines.push_back("profile " + std::string(member) + ": requested " + want + ", observed " + got);
  };
  // "none" stands for an absent list, so a reader can tell it from an empty one.
  auto actions = [](const Profile& p) {
    return p.actions ? json::writeRecord(*p.actions, json::AbsentList::Null) : std::string("none");
  };
  differs("name", quoted(requested.name), quoted(observed.name));
  differs("width", std::to_string(requested.width), std::to_string(observed.width));
  differs("height", std::to_string(requested.height), std::to_string(observed.height));
  differs("currency", quoted(requested.currency), quoted(observed.currency));
  differs("language", quoted(requested.language), quoted(observed.language));
  // A narrower page does not fit this cause and gets only its width line; a requested width of
  // zero or less gives nothing to measure against.
  if (requested.width > 0 && observed.width > requested.width) {
    lines.emplace_back(kWidenedViewport);
  }
  differs("reducedMotion", requested.reducedMotion ? "true" : "false", observed.reducedMotion ? "true" : "false");
  // An absent list and an empty one compare equal, as verification has it.
  if (requested.actions.value_or(std::vector<std::string>{}) != observed.actions.value_or(std::vector<std::string>{})) {
    lines.push_back("profile actions: requested " + actions(requested) + ", observed " + actions(observed));
  }
  return lines;
}

Lines controlOutcomes(const BrowserResult& result) {
  Lines lines;
  for (const auto& a : result.actions) {
    // Any status other than "pass" is told, not only an outright failure.
    if (a.status != "pass") lines.push_back("control " + quoted(a.name) + ": " + a.status + ": " + a.detail);
  }
  return lines;
}

// Keeps the order in which the result lists its errors; keep sees the whole text, before it is
// clipped.
Lines problems(const BrowserResult& result, const std::function<bool(std::string_view)>& keep) {
  Lines lines;
  for (const auto& e : result.errors) {
    if (keep(e)) lines.push_back("problem: " + clip(e));
  }
  return lines;
}

// A plain, case-sensitive search for either word; it decides which problems are repeated under the
// completion and event checks.
bool aboutEvents(std::string_view problem) {
  return problem.find("event") != std::string_view::npos || problem.find("round") != std::string_view::npos;
}

void append(Lines& to, Lines from) { to.insert(to.end(), from.begin(), from.end()); }

// Everything the checks compare, computed once.
struct Facts {
  // These three refer to the arguments of explain, so a Facts must not outlive that call.
  const Work& work;
  const BrowserResult& result;
  const releaseqa::Report& report;
  library::Book book;
  // Must stay declared after book: members are initialised in declaration order, and the capture
  // reads book. It may hold an error, so test it before reading a value from it.
  platform::Result<releaseqa::Scenario> captured;

  Facts(const Work& w, const BrowserResult& r, const releaseqa::Report& rep)
      : work(w),
        result(r),
        report(rep),
        book(bookOf(w)),
        captured(releaseqa::Capture(w.scenario.inputs, w.scenario.selection, w.scenario.profile, book)) {}
};

Lines staleInputs(const Facts& f) {
  Lines lines;
  for (const auto& s : f.report.stale) lines.push_back("input " + quoted(s) + " is stale");
  return lines;
}

// Returning no lines makes explain use its general sentence for this check.
Lines selectionDiffers(const Facts&) {
  // The work order's own selection is the one verified; it cannot disagree
  // with itself, so there is nothing more to name.
  return {};
}

// Also the answer of the other replay explainers when the capture failed, since they then have no
// values from the book to compare.
Lines captureFails(const Facts& f) {
  if (f.captured) return {};
  return {"the book does not yield the scenario: " + f.captured.error().text()};
}

Lines bookDiffers(const Facts& f) {
  if (!f.captured) return captureFails(f);
  return {"book sha256: the scenario commits to " + f.work.scenario.bookSha256 + ", the book's bytes hash to " +
          f.captured->bookSha256};
}

// "Saved" in these lines means the events captured from the book, and the other side is the
// scenario's own list. In browserEventsDiffer "saved" means the scenario's list instead.
Lines replayEventsDiffer(const Facts& f) {
  if (!f.captured) return captureFails(f);
  Lines lines;
  const auto& s = f.work.scenario;
  if (f.captured->eventsSha256 != s.eventsSha256) {
    lines.push_back("events sha256: the scenario commits to " + s.eventsSha256 + ", the book's events hash to " +
                    f.captured->eventsSha256);
  }
  static const std::vector<Event> kNone;
  append(lines, eventDifferences(f.captured->events.value_or(kNone), s.events.value_or(kNone), "in the scenario"));
  return lines;
}

Lines replayPayoutDiffers(const Facts& f) {
  if (!f.captured) return captureFails(f);
  return {"payout x100: the scenario says " + quoted(f.work.scenario.payoutX100) + ", the book pays " +
          quoted(f.captured->payoutX100)};
}

Lines identityDiffers(const Facts& f) {
  Lines lines;
  const auto& r = f.report;
  if (r.scenarioSha256 != f.work.scenario.sha256) {
    lines.push_back("scenario sha256: the work order has " + f.work.scenario.sha256 + ", the report " +
                    r.scenarioSha256);
  }
  return lines;
}

// The profile gives at most eight lines, seven members and the likely cause, so the control
// outcomes fall wholly behind the cap only when all eight are there.
Lines profileDiffers(const Facts& f) {
  Lines lines = profileDifferences(f.work.scenario.profile, f.result.profile);
  append(lines, controlOutcomes(f.result));
  return lines;
}

Lines notCompleted(const Facts& f) {
  const auto& l = f.result.lifecycle;
  // A scenario without an event list counts as having zero saved events.
  const std::size_t saved = f.work.scenario.events ? f.work.scenario.events->size() : 0;
  Lines lines{"no accepted round end: " + std::to_string(l.roundStarts) + " round start(s), " +
                  std::to_string(l.roundEnds) + " round end(s), " + (l.active ? "a round still active" : "none active"),
              std::to_string(f.result.events.size()) + " of " + std::to_string(saved) + " saved events matched"};
  append(lines, problems(f.result, aboutEvents));
  return lines;
}

Lines browserEventsDiffer(const Facts& f) {
  static const std::vector<Event> kNone;
  // value_or returns a copy, and binding it to this reference keeps the copy alive until the
  // function ends.
  const auto& saved = f.work.scenario.events.value_or(kNone);
  Lines lines = eventDifferences(saved, f.result.events, "presented");
  // The first saved event the game did not match, as the book has it, so
  // that one can compare it with what the game showed.
  const std::size_t matched = f.result.events.size();
  // The count of events in the result doubles as the position of the next saved one: with 3 of 5,
  // position 3 is the fourth saved event; with 5 of 5 there is none left to show.
  if (matched < saved.size()) {
    if (auto json = savedEventJSON(f.book, matched)) {
      // Goes in second place, right after the first difference, so that the cap cannot cut it off
      // behind a long list.
      lines.insert(lines.begin() + std::min<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(lines.size())),
                   "saved " + eventName(saved[matched]) + " in the book: " + clip(*json));
    }
  }
  append(lines, problems(f.result, aboutEvents));
  return lines;
}

Lines payoutDiffers(const Facts& f) {
  return {"displayed payout x100: saved " + quoted(f.work.scenario.payoutX100) + ", displayed " +
          quoted(f.result.displayedPayoutX100)};
}

Lines problemsRecorded(const Facts& f) {
  return problems(f.result, [](std::string_view) { return true; });
}

using Explainer = Lines (*)(const Facts&);
// The keys must match the report's check ids exactly. An id without an entry is no error: explain
// gives it the general sentence, which judgeOrder replaces for the failing checks it has its own
// differences for.
const std::map<std::string_view, Explainer, std::less<>>& explainers() {
  static const std::map<std::string_view, Explainer, std::less<>> kByCheck{
      {"inputs.current", staleInputs},       {"replay.selection", selectionDiffers},
      {"replay.structure", captureFails},    {"replay.book", bookDiffers},
      {"replay.events", replayEventsDiffer}, {"replay.payout", replayPayoutDiffers},
      {"browser.identity", identityDiffers}, {"browser.profile", profileDiffers},
      {"browser.completed", notCompleted},   {"browser.events", browserEventsDiffer},
      {"browser.payout", payoutDiffers},     {"browser.errors", problemsRecorded},
  };
  return kByCheck;
}

}  // namespace

// The Facts are built even when every check passes, so the book is read and captured on each call.
std::vector<CheckExplanation> explain(const Work& work, const BrowserResult& result, const releaseqa::Report& report) {
  const Facts facts(work, result, report);
  std::vector<CheckExplanation> out;
  for (const auto& c : report.checks) {
    CheckExplanation e{c.id, c.status == "pass", c.detail, {}};
    // A status that is neither "pass" nor "fail" leaves ok false and the differences empty.
    if (c.status == "fail") {
      const auto it = explainers().find(c.id);
      if (it != explainers().end()) e.differences = capped(it->second(facts));
      // Covers both an id without an explainer and an explainer that found nothing, so a failing
      // check has at least one line.
      if (e.differences.empty()) {
        e.differences.push_back("the work order and the result show no difference that can be named here");
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace lumivane::verdict
