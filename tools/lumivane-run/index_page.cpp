/*
 * Builds the page as one string from the batch summary and the text of each order's files.
 * renderIndex sorts pointers to the orders by severity, writes the head and the overview table,
 * then calls orderSection for each order in that same sequence. orderSection parses the JSON texts
 * once and passes the trees to the table builders, the Timeline class and filmstripHTML. The
 * builders append to one shared string, so the order of the calls is the order on the page. JSON
 * is read through jsonview, where absent members come back empty or zero, so an incomplete record
 * still gives a section.
 */
#include "index_page.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "json_view.hpp"
#include "lumivane/verdict/run_causes.hpp"
#include "markup.hpp"
#include "platform/json_value.hpp"

namespace lumivane::runcmd {

namespace {

namespace json = platform::json;
using jsonview::array;
using jsonview::number;
using jsonview::text;

// Several selectors match class names that are built from data: the verdict words, a check's
// status, and the decision or verdict of a request or message. A badge's text is white and its
// background comes only from the rule for its verdict, so a new verdict word needs a rule here or
// its badge cannot be read. The 400px of the film strip repeats kFilmFrameWidth.
constexpr const char* kStyle = R"css(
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
.filmstrip img{max-width:400px;border:1px solid #d6dbe1;display:block}
.filmstrip figure.differs{max-width:100%;flex-basis:100%}.triple{display:flex;gap:6px;flex-wrap:wrap}
.filmstrip figure.differs img{border-color:#c62f2f}.filmstrip figcaption{font-size:12px;color:#39424c}
details>summary{cursor:pointer;font-weight:600;margin:18px 0 6px}
)css";

// Both are compared with the check names stored in an order's differences. If they stop matching,
// firstWhy silently falls through to a later choice.
constexpr std::string_view kEventsCheck = "browser.events";
constexpr std::string_view kErrorsCheck = "browser.errors";
// How the worker words a problem that ended its drive of the page.
constexpr std::string_view kRunProblem = "browser run: ";

// The result goes into element text and into double-quoted attributes alike, so escapeMarkup has
// to cover quotes as well as angle brackets and ampersands.
std::string esc(std::string_view s) { return escapeMarkup(s); }

// Dividing as double keeps the fraction that integer division would drop: 1540 ms reaches fixed1
// as 1.54, not as 1.
std::string seconds(std::int64_t ms) { return fixed1(static_cast<double>(ms) / 1000.0) + " s"; }

// Sort key for the page, lowest first. A verdict not named here shares rank 3 with the passed ones
// and so sorts to the end.
int rank(std::string_view verdict) {
  if (verdict == kError) return 0;
  if (verdict == kRefused) return 1;
  if (verdict == kFailed) return 2;
  return 3;
}

// Both the link in the overview and the id of the section come from here, so the two cannot drift
// apart. The link finds the right section only while order names are unique.
std::string anchor(const OrderOutcome& o) { return "order-" + o.name; }

// Empty for an order that was not starved, so callers append it without a test. The leading space
// parts it from the verdict badge before it.
std::string starvedBadge(const OrderOutcome& o) {
  return o.starved ? " <span class=\"verdict starved\">starved</span>" : "";
}

// The verdict serves twice: as the class that picks the colour in kStyle and as the word shown.
std::string verdictBadge(std::string_view verdict) {
  return "<span class=\"verdict " + esc(verdict) + "\">" + esc(verdict) + "</span>";
}

// The one line the overview shows: what ended the run, where its trace
// knows; else the error; else the first event that differs (the heart of a
// replay); else a problem of the run; else the first difference.
std::string firstWhy(const OrderOutcome& o) {
  // Only the first cause fits the overview's single line; orderSection lists them all.
  if (!o.causes.empty()) return o.causes.front();
  if (!o.error.empty()) return o.error;
  for (const auto& d : o.differences) {
    if (d.check == kEventsCheck && d.text.starts_with("event ")) return d.text;
  }
  // This is a second pass, not another test in the loop above, so that an event difference wins
  // wherever it stands. With a "browser run: " problem first and "event 3 ..." second, the event
  // is returned. The prefix is searched anywhere in the text here, while "event " must open it.
  for (const auto& d : o.differences) {
    if (d.check == kErrorsCheck && d.text.find(kRunProblem) != std::string::npos) return d.text;
  }
  if (!o.differences.empty()) return o.differences.front().text;
  return "";
}

// Text that does not parse gives a default Value, in which the jsonview readers find no members.
// Callers therefore treat a broken file like an absent one.
json::Value parsed(const std::string& text) {
  auto v = json::parseValueTree(text);
  return v ? std::move(*v) : json::Value();
}

// The rows follow the sorted pointers, while the counts in the first line are taken from the
// summary as they are and not recounted from the rows.
void overview(std::string& out, const Summary& s, const std::vector<const OrderOutcome*>& orders) {
  out += "<p class=\"totals\">" + std::to_string(s.orders.size()) + " orders: " + std::to_string(s.passed) +
         " passed, " + std::to_string(s.failed) + " failed, " + std::to_string(s.errors) + " could not complete, " +
         std::to_string(s.refused) + " refused &middot; " + seconds(s.wallMs) + " &middot; exit status " +
         std::to_string(s.exit) + "</p>\n";
  out +=
      "<table class=\"orders\"><thead><tr><th>Order</th><th>Verdict</th><th>Time</th><th>Failing checks</th>"
      "<th>Why</th></tr></thead><tbody>\n";
  for (const auto* o : orders) {
    std::string failing;
    // The separator goes before each id but the first, so ids a and b give "a, b" and an empty
    // list gives an empty cell.
    for (const auto& id : o->failing) failing += (failing.empty() ? "" : ", ") + id;
    out += "<tr class=\"order-row " + esc(o->verdict) + "\"><td><a href=\"#" + esc(anchor(*o)) + "\">" + esc(o->name) +
           "</a></td><td>" + verdictBadge(o->verdict) + starvedBadge(*o) + "</td><td class=\"num\">" +
           seconds(o->wallMs) + "</td><td>" + esc(failing) + "</td><td class=\"why\">" + esc(firstWhy(*o)) +
           "</td></tr>\n";
  }
  out += "</tbody></table>\n";
}

// Joins two sources: the rows come from the verdict's checks in their recorded order, and the
// lists inside them from the order's own differences, matched by check id. A difference appears in
// this table only under a row with its id.
void checksTable(std::string& out, const OrderOutcome& o, const json::Value& verdict) {
  const auto& checks = array(verdict, "checks");
  // A missing verdict, one that does not parse and one without checks all read as an empty array
  // and end here.
  if (checks.empty()) {
    out += "<p class=\"muted\">No verdict: the run gave no result to judge.</p>\n";
    return;
  }
  out += "<table class=\"checks\"><thead><tr><th>Check</th><th>Status</th><th>Detail</th></tr></thead><tbody>\n";
  for (const auto& c : checks) {
    const std::string id = text(c, "id"), status = text(c, "status");
    out += "<tr class=\"check " + esc(status) + "\"><td>" + esc(id) + "</td><td>" + esc(status) + "</td><td>" +
           esc(text(c, "detail"));
    // Collected before anything is written, so a check without differences gets no empty list
    // element.
    std::string list;
    for (const auto& d : o.differences) {
      if (d.check == id) list += "<li>" + esc(d.text) + "</li>";
    }
    if (!list.empty()) out += "<ul class=\"differences\">" + list + "</ul>";
    out += "</td></tr>\n";
  }
  out += "</tbody></table>\n";
}

// The timeline: one row per kind of record, time running left to right from
// the earliest record (the origin starts before the browser) to the last.
class Timeline {
 public:
  // Finds the time range before any drawing, since x() needs both ends to place a mark. The trace
  // is kept by reference and must outlive this object. A record without atMs reads as 0, which is
  // already inside the range.
  explicit Timeline(const json::Value& trace) : trace_(trace) {
    auto see = [this](const json::Value& r) {
      lo_ = std::min(lo_, number(r, "atMs"));
      hi_ = std::max(hi_, number(r, "atMs"));
    };
    for (const char* list : {"phases", "requests", "messages", "comparisons", "notes"}) {
      for (const auto& r : array(trace, list)) see(r);
    }
    // A run that ended at once still gets a readable scale.
    if (hi_ - lo_ < kMinSpanMs) hi_ = lo_ + kMinSpanMs;
  }

  // SVG paints in document order, so the row lines and phase lines are written first and the
  // circles land on top of them.
  std::string svg() const {
    std::string out = "<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                      std::to_string(kWidth) + " " + std::to_string(kHeight) + "\" role=\"img\">\n";
    out += "<title>Timeline of the run</title>\n";
    // The position in this array is the row number that the marks calls below pass: events 1,
    // messages 2, requests 3, notes 4. Row 0 has no circles because phases() draws lines across
    // the rows instead. Adding a row also means changing the loop bound, the rowY(4) uses and the
    // height.
    const char* rows[] = {"phases", "events", "messages", "requests", "notes"};
    for (int i = 0; i < 5; ++i) {
      const int y = rowY(i);
      out += "<text x=\"6\" y=\"" + std::to_string(y + 4) + "\">" + rows[i] + "</text>";
      out += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kWidth - kRight) + "\" y1=\"" +
             std::to_string(y) + "\" y2=\"" + std::to_string(y) + "\" stroke=\"#e3e7eb\"/>\n";
    }
    axis(out);
    phases(out);
    // The trace's comparisons are what the events row shows. A match must be a JSON true; a
    // missing or other value is drawn as a difference.
    marks(out, "comparisons", 1, [](const json::Value& c) {
      const bool match = jsonview::isTrue(c, "match");
      std::string title =
          "event " + text(c, "index") + " (" + text(c, "type") + "): " + (match ? "matches" : "differs");
      if (!match) {
        // An empty path means that the values differ at the root, so words stand in for it.
        title += " at " + (text(c, "path").empty() ? std::string("the whole value") : text(c, "path")) + ": saved " +
                 text(c, "saved") + ", presented " + text(c, "presented");
      }
      return std::pair{std::string(match ? "#1f8a4c" : "#c62f2f"), title};
    });
    marks(out, "messages", 2, [](const json::Value& m) {
      const bool refused = text(m, "verdict") == "refused";
      return std::pair{std::string(refused ? "#c62f2f" : "#4a78b5"),
                       text(m, "verdict") + ": " + text(m, "text") +
                           (text(m, "problem").empty() ? "" : " (" + text(m, "problem") + ")")};
    });
    marks(out, "requests", 3, [](const json::Value& r) {
      const bool refused = text(r, "decision") == "refused";
      return std::pair{
          std::string(refused ? "#c62f2f" : "#7f8a96"),
          text(r, "method") + " " + text(r, "url") + ": " + text(r, "decision") + " (" + text(r, "reason") + ")"};
    });
    // Only the two kinds tested here are drawn amber. A kind that is added later shows red until
    // it is listed.
    marks(out, "notes", 4, [](const json::Value& n) {
      const std::string kind = text(n, "kind");
      const bool mild = kind == "console warning" || kind == "browser log";
      return std::pair{std::string(mild ? "#d39a1c" : "#c62f2f"), kind + ": " + text(n, "text")};
    });
    out += "</svg>\n";
    return out;
  }

 private:
  // The minimum span also keeps the divisor in x() and the logarithm in axis() above zero.
  static constexpr double kMinSpanMs = 1000;
  // The rows lie at y 56, 84, 112, 140 and 168, and the axis labels at 186, inside the height of
  // 200. The space above kTop holds the phase labels at y 12, 23, 34 and 45, clear of the phase
  // lines, which begin at 48.
  static constexpr int kWidth = 960, kHeight = 200, kLeft = 80, kRight = 16, kTop = 56, kRow = 28;
  static int rowY(int row) { return kTop + row * kRow; }

  // Maps the time range onto the 864 units between the margins: lo_ gives 80 and hi_ gives 944.
  // With a range of 0 to 1000 ms, 500 ms lands at 80 + 0.5 * 864 = 512.
  double x(double ms) const { return kLeft + (ms - lo_) / (hi_ - lo_) * (kWidth - kLeft - kRight); }
  static std::string num(double v) { return fixed1(v); }

  // Picks a step of 1, 2 or 5 times a power of ten that divides the span into at most eight parts.
  // A span of 3000 ms gives 375 per part and a base of 100; 100 and 200 make 30 and 15 parts, 500
  // makes 6 and is taken.
  void axis(std::string& out) const {
    const double span = hi_ - lo_;
    const double base = std::pow(10.0, std::floor(std::log10(span / 8)));
    // Used when even 5 times the base is too fine. For 7000 ms the base is 100 and 500 would make
    // 14 parts, so the step is 1000. Ten times the base is above span / 8, so it fits.
    double step = base * 10;
    for (double f : {1.0, 2.0, 5.0}) {
      if (span / (base * f) <= 8) {
        step = base * f;
        break;
      }
    }
    const int y = rowY(4) + 18;
    // Starts at the first multiple of the step inside the range, so labels fall on round times
    // even when lo_ is negative.
    for (double t = std::ceil(lo_ / step) * step; t <= hi_; t += step) {
      // Rounding up a small negative quotient gives minus zero: lo_ -1200 with step 2000 starts at
      // -0.0. Replacing it by plain zero keeps a minus sign off the label.
      const double shown = std::abs(t) < step / 2 ? 0.0 : t;
      // The unit follows the step and not the single value, so the whole axis reads in one unit.
      out += "<text x=\"" + num(x(t)) + "\" y=\"" + std::to_string(y) + "\"" + anchorAt(x(t)) + ">" +
             (step >= 1000 ? fixed1(shown / 1000.0) + " s" : std::to_string(std::lround(shown)) + " ms") + "</text>";
    }
    out += "\n";
  }

  // Labels near the right edge end at their mark instead of running off the picture.
  static std::string anchorAt(double px) { return px > kWidth * 0.8 ? " text-anchor=\"end\"" : ""; }

  void phases(std::string& out) const {
    // Labels go on the first of a few lines where they do not run into the
    // previous label; close phases (navigated, adapter ready) are common.
    constexpr int kLabelLines = 4;
    // An estimate, as nothing here can measure text. The length is in bytes, so a name with
    // multi-byte characters is reckoned wider than it looks.
    constexpr double kCharWidth = 6.2;
    double lineEnd[kLabelLines];
    // Far to the left of any label, so that all the lines count as free at the start.
    std::fill(std::begin(lineEnd), std::end(lineEnd), -1e9);
    int i = 0;
    for (const auto& p : array(trace_, "phases")) {
      const double at = x(number(p, "atMs"));
      const std::string name = text(p, "name");
      const double width = static_cast<double>(name.size()) * kCharWidth;
      // Has to be the same test as in anchorAt, because an end-anchored label reaches left from
      // its mark. At 900 a ten-character name, 62 wide, covers 838 to 900.
      const bool endAnchored = at > kWidth * 0.8;
      const double start = endAnchored ? at - width : at;
      // The fallback when no line is free: labels then overlap, but take turns on the lines
      // instead of piling up on one.
      int line = i % kLabelLines;
      for (int l = 0; l < kLabelLines; ++l) {
        if (lineEnd[l] < start) {
          line = l;
          break;
        }
      }
      lineEnd[line] = start + width + 4;
      const std::string px = num(at), label = esc(name);
      out += "<g class=\"phase\"><title>" + label + " at " + fixed1(number(p, "atMs")) + " ms</title><line x1=\"" + px +
             "\" x2=\"" + px + "\" y1=\"" + std::to_string(kTop - 8) + "\" y2=\"" + std::to_string(rowY(4)) +
             "\" stroke=\"#9aa5b1\" stroke-dasharray=\"3 3\"/><text x=\"" + px + "\" y=\"" +
             std::to_string(12 + line * 11) + "\"" + anchorAt(at) + ">" + label + "</text></g>\n";
      ++i;
    }
    const auto failures = verdict::traceFailures(trace_);
    // The failures share one red line at the right end of the scale, with their texts joined in
    // the hover title, so several do not hide one another.
    if (!failures.empty()) {
      const std::string px = num(x(hi_));
      std::string title;
      for (const auto& f : failures) {
        title +=
            (title.empty() ? "" : "; then ") + std::string("failed in ") + f.phase + " (" + f.budget + "): " + f.error;
      }
      out += "<g class=\"failure\"><title>" + esc(title) + "</title><line x1=\"" + px + "\" x2=\"" + px + "\" y1=\"" +
             std::to_string(kTop - 8) + "\" y2=\"" + std::to_string(rowY(4)) +
             "\" stroke=\"#c62f2f\" stroke-width=\"2\"/></g>\n";
    }
  }

  // Draws one circle per record of a list. The describe callback returns a colour and a plain
  // title; the title is escaped here, so callbacks must not escape it themselves. The colour is
  // written as it is and has to be a constant, never text from the trace.
  template <class Describe>
  void marks(std::string& out, const char* list, int row, Describe describe) const {
    for (const auto& r : array(trace_, list)) {
      auto [colour, title] = describe(r);
      out += "<circle class=\"mark\" cx=\"" + num(x(number(r, "atMs"))) + "\" cy=\"" + std::to_string(rowY(row)) +
             "\" r=\"4\" fill=\"" + colour + "\"><title>" + esc(fixed1(number(r, "atMs")) + " ms: " + title) +
             "</title></circle>";
    }
    out += "\n";
  }

  const json::Value& trace_;
  // Starting from 0 keeps time zero on the scale: records at 200 to 1500 ms give 0 to 1500, and
  // one at -350 moves the left end to -350.
  double lo_ = 0, hi_ = 0;
};

// The decision doubles as the row's class, which turns refused rows red. Status and bytes are read
// as text, so a request that has none shows blank cells and not a zero.
void requestsTable(std::string& out, const json::Value& trace) {
  const auto& requests = array(trace, "requests");
  if (requests.empty()) {
    out += "<p class=\"muted\">No requests recorded.</p>\n";
    return;
  }
  out +=
      "<table class=\"requests\"><thead><tr><th>ms</th><th>URL</th><th>By</th><th>Method</th><th>Decision</th>"
      "<th>Reason</th><th>Status</th><th>Bytes</th></tr></thead><tbody>\n";
  for (const auto& r : requests) {
    out += "<tr class=\"request " + esc(text(r, "decision")) + "\"><td class=\"num\">" + fixed1(number(r, "atMs")) +
           "</td><td class=\"url\">" + esc(text(r, "url")) + "</td><td>" + esc(text(r, "by")) + "</td><td>" +
           esc(text(r, "method")) + "</td><td>" + esc(text(r, "decision")) + "</td><td>" + esc(text(r, "reason")) +
           "</td><td class=\"num\">" + esc(text(r, "status")) + "</td><td class=\"num\">" + esc(text(r, "bytes")) +
           "</td></tr>\n";
  }
  out += "</tbody></table>\n";
}

// Message text borrows the url class for its monospace font and because it breaks anywhere, which
// keeps a long message without spaces from stretching the table.
void messagesTable(std::string& out, const json::Value& trace) {
  const auto& messages = array(trace, "messages");
  if (messages.empty()) {
    out += "<p class=\"muted\">No adapter messages recorded.</p>\n";
    return;
  }
  out +=
      "<table class=\"messages\"><thead><tr><th>ms</th><th>Verdict</th><th>Message</th><th>Problem</th></tr>"
      "</thead><tbody>\n";
  for (const auto& m : messages) {
    out += "<tr class=\"message " + esc(text(m, "verdict")) + "\"><td class=\"num\">" + fixed1(number(m, "atMs")) +
           "</td><td>" + esc(text(m, "verdict")) + "</td><td class=\"url\">" + esc(text(m, "text")) + "</td><td>" +
           esc(text(m, "problem")) + "</td></tr>\n";
  }
  out += "</tbody></table>\n";
}

// Merges two files into one list: the result's errors, then its warnings, then the trace's notes.
// The items are gathered first so that the empty case can be told apart at the end.
void problemsList(std::string& out, const json::Value& trace, const json::Value& result) {
  std::string items;
  for (const auto& e : array(result, "errors")) {
    // An entry that is not a string is skipped rather than shown as JSON.
    if (const auto* s = std::get_if<std::string>(&e.v)) items += "<li class=\"problem\">" + esc(*s) + "</li>\n";
  }
  for (const auto& w : array(result, "warnings")) {
    if (const auto* s = std::get_if<std::string>(&w.v)) {
      items += "<li class=\"warning\">warning: " + esc(*s) + "</li>\n";
    }
  }
  for (const auto& n : array(trace, "notes")) {
    std::string where = text(n, "url");
    if (!where.empty() && number(n, "line") > 0) where += ":" + text(n, "line");
    items += "<li class=\"note\">" + fixed1(number(n, "atMs")) + " ms &middot; " + esc(text(n, "kind")) + ": " +
             esc(text(n, "text")) + (where.empty() ? "" : " <span class=\"muted\">(" + esc(where) + ")</span>") +
             "</li>\n";
  }
  out += items.empty() ? "<p class=\"muted\">No problems recorded.</p>\n"
                       : "<ul class=\"problems\">\n" + items + "</ul>\n";
}

void orderSection(std::string& out, const OrderOutcome& o, const OrderFiles* f) {
  static const OrderFiles kNone;
  if (f == nullptr) f = &kNone;
  const json::Value trace = parsed(f->trace), verdict = parsed(f->verdict), result = parsed(f->result);
  out += "<section class=\"order " + esc(o.verdict) + "\" id=\"" + esc(anchor(o)) + "\">\n<h2>" + esc(o.name) + " " +
         verdictBadge(o.verdict) + starvedBadge(o) + " <span class=\"muted\">" + seconds(o.wallMs) + "</span></h2>\n";
  if (!o.conditions.empty()) out += "<p class=\"muted\">How the page ran: " + esc(o.conditions) + "</p>\n";
  out += "<p class=\"muted\">Work order: " + esc(o.work) + " &middot; files in <a href=\"orders/" + esc(o.name) +
         "/\">orders/" + esc(o.name) + "/</a></p>\n";
  if (!o.causes.empty()) {
    out += "<p class=\"error\">Why the run ended:</p><ol class=\"causes\">";
    for (const auto& c : o.causes) out += "<li>" + esc(c) + "</li>";
    out += "</ol>\n";
  }
  if (!o.error.empty()) out += "<p class=\"error\">" + esc(o.error) + "</p>\n";
  out += "<div class=\"cols\"><figure>";
  if (f->screenshotSrc.empty()) {
    out += "<p class=\"muted\">No screenshot.</p>";
  } else {
    out += "<img class=\"screenshot\" src=\"" + esc(f->screenshotSrc) + "\" alt=\"Screenshot of " + esc(o.name) + "\">";
  }
  out += "</figure><div>\n";
  checksTable(out, o, verdict);
  out += "</div></div>\n";
  filmstripHTML(out, f->frames, trace);
  out += "<h3>Timeline</h3>\n";
  // Asks whether the member exists, not whether it has entries: a trace with an empty phases list
  // still gets its timeline, while an absent or unreadable trace gets the message.
  if (jsonview::member(trace, "phases") == nullptr) {
    out += "<p class=\"muted\">No trace recorded.</p>\n";
  } else {
    out += Timeline(trace).svg();
  }
  // A passing order's tables are folded, so that failures stand out.
  const std::string open = o.verdict == kPassed ? "" : " open";
  // The count in the summary line is read from the same array as the table, so a folded table
  // still tells how many rows it holds.
  out += "<details class=\"requests\"" + open + "><summary>Requests (" +
         std::to_string(array(trace, "requests").size()) + ")</summary>\n";
  requestsTable(out, trace);
  out += "</details>\n<details class=\"messages\"" + open + "><summary>Adapter messages (" +
         std::to_string(array(trace, "messages").size()) + ")</summary>\n";
  messagesTable(out, trace);
  out += "</details>\n";
  out += "<h3>Problems and notes</h3>\n";
  problemsList(out, trace, result);
  out += "</section>\n";
}

}  // namespace

std::string renderIndex(const Summary& summary, const std::map<std::string, OrderFiles>& files) {
  std::vector<const OrderOutcome*> orders;
  // The pointers refer into the summary, which outlives them here, so sorting does not copy the
  // outcomes or disturb the caller's order.
  for (const auto& o : summary.orders) orders.push_back(&o);
  // Stable, so orders of equal rank keep the sequence of the batch and the page is the same for
  // the same input.
  std::stable_sort(orders.begin(), orders.end(),
                   [](const auto* a, const auto* b) { return rank(a->verdict) < rank(b->verdict); });

  const bool allPassed = summary.exit == kExitPassed;
  std::string out = "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>Lumivane run: " + std::string(allPassed ? "all passed" : "not passed") + "</title>\n";
  // The style text goes in unescaped, since HTML does not decode entities inside a style element.
  out += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n<h1>Lumivane run</h1>\n";
  overview(out, summary, orders);
  for (const auto* o : orders) {
    auto it = files.find(o->name);
    // An order with no entry in files is still given a section, through the null pointer that
    // orderSection accepts.
    orderSection(out, *o, it == files.end() ? nullptr : &it->second);
  }
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace lumivane::runcmd
