/*
 * Draws a run's trace as one SVG picture through a MarkupWriter. The constructor does the
 * measuring: it finds the time range, then places the phase labels in lanes, then sets where the
 * rows begin, and each of these steps needs the one before. svg() then writes the rows, axis,
 * phase lines and marks, with x() and rowY() turning time and row number into picture units. base_
 * words the times in the titles, while a record's position comes from its atMs under either clock.
 */
#include "lumivane/report/timeline.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lumivane/report/json_view.hpp"
#include "lumivane/report/time_base.hpp"
#include "lumivane/report/timeline_lanes.hpp"
#include "lumivane/verdict/run_causes.hpp"

namespace lumivane::report {

namespace {

namespace json = platform::json;
using jsonview::array;
using jsonview::number;
using jsonview::text;

// Time runs from the earliest record (the origin starts before the browser)
// to the last.
class Timeline {
 public:
  Timeline(MarkupWriter& w, const json::Value& trace) : w_(w), trace_(trace), base_(TimeBase::of(trace)) {
    auto see = [this](const json::Value& r) {
      lo_ = std::min(lo_, number(r, "atMs"));
      hi_ = std::max(hi_, number(r, "atMs"));
    };
    for (const char* list : {"phases", "requests", "messages", "comparisons", "notes"}) {
      for (const auto& r : array(trace, list)) see(r);
    }
    // A run that ended at once still gets a readable scale.
    if (hi_ - lo_ < kMinSpanMs) hi_ = lo_ + kMinSpanMs;
    std::vector<LabelSpan> spans;
    for (const auto& p : array(trace, "phases")) spans.push_back(labelSpan(x(number(p, "atMs")), text(p, "name")));
    phaseLanes_ = labelLanes(spans);
    int lanes = 1;
    for (const int lane : phaseLanes_) lanes = std::max(lanes, lane + 1);
    // With one lane this is 12 + 14 + 14 = 40, so the rows lie at 40, 68, 96, 124 and 152 and the
    // picture is 180 high; each further lane pushes them down by 14.
    top_ = kLaneTop + lanes * kLaneHeight + kRow / 2;
  }

  void svg() {
    const std::string viewBox = "0 0 " + std::to_string(kWidth) + " " + std::to_string(rowY(4) + kBelow);
    {
      auto svg = w_.open(
          "svg",
          {{"class", "timeline"}, {"xmlns", "http://www.w3.org/2000/svg"}, {"viewBox", viewBox}, {"role", "img"}});
      w_.trusted("\n");
      w_.element("title", "Timeline of the run");
      w_.trusted("\n");
      // The order fixes the row numbers: marks() below is given 1 to 4 to match, and the phases,
      // drawn as lines across the rows, take row 0.
      const char* rows[] = {"phases", "events", "messages", "requests", "notes"};
      for (int i = 0; i < 5; ++i) {
        const int y = rowY(i);
        w_.element("text", {{"x", "6"}, {"y", std::to_string(y + 4)}}, rows[i]);
        const std::string x1 = std::to_string(kLeft), x2 = std::to_string(kWidth - kRight), ys = std::to_string(y);
        w_.selfClosed("line", {{"x1", x1}, {"x2", x2}, {"y1", ys}, {"y2", ys}, {"stroke", "#e3e7eb"}});
        w_.trusted("\n");
      }
      axis();
      phases();
      marks("comparisons", 1, [](const json::Value& c) {
        const bool match = jsonview::isTrue(c, "match");
        std::string title =
            "event " + text(c, "index") + " (" + text(c, "type") + "): " + (match ? "matches" : "differs");
        if (!match) {
          title += " at " + (text(c, "path").empty() ? std::string("the whole value") : text(c, "path")) + ": saved " +
                   text(c, "saved") + ", presented " + text(c, "presented");
        }
        return std::pair{std::string(match ? "#1f8a4c" : "#c62f2f"), title};
      });
      marks("messages", 2, [](const json::Value& m) {
        const bool refused = text(m, "verdict") == "refused";
        return std::pair{std::string(refused ? "#c62f2f" : "#4a78b5"),
                         text(m, "verdict") + ": " + text(m, "text") +
                             (text(m, "problem").empty() ? "" : " (" + text(m, "problem") + ")")};
      });
      marks("requests", 3, [](const json::Value& r) {
        const bool refused = text(r, "decision") == "refused";
        return std::pair{
            std::string(refused ? "#c62f2f" : "#7f8a96"),
            text(r, "method") + " " + text(r, "url") + ": " + text(r, "decision") + " (" + text(r, "reason") + ")"};
      });
      marks("notes", 4, [](const json::Value& n) {
        const std::string kind = text(n, "kind");
        // Only these two kinds are amber. A kind not named here is drawn red, so a new kind of
        // note stands out until it is listed.
        const bool mild = kind == "console warning" || kind == "browser log";
        return std::pair{std::string(mild ? "#d39a1c" : "#c62f2f"), kind + ": " + text(n, "text")};
      });
    }
    w_.trusted("\n");
  }

 private:
  static constexpr double kMinSpanMs = 1000;
  static constexpr int kWidth = 960, kLeft = 80, kRight = 16, kRow = 28, kBelow = 28;
  // The phases' labels stand in lanes above the rows, one line of text each.
  static constexpr int kLaneTop = 12, kLaneHeight = 14;
  // Wide enough for the widest letters of the labels' 11 px sans-serif, so
  // that an estimate never lets two labels touch in the browser.
  static constexpr double kCharWidth = 6.6;
  int rowY(int row) const { return top_ + row * kRow; }

  // Beyond 768 of the 960 units a label ends at its mark. labelSpan() and label() must both ask
  // this, or the lanes would be worked out for text that is drawn elsewhere.
  static bool endAnchored(double px) { return px > kWidth * 0.8; }
  static LabelSpan labelSpan(double px, const std::string& name) {
    // size() counts bytes, so a letter that takes several bytes is given more room than it needs,
    // which costs a lane at worst. Nine plain letters at 900 give a width of 59.4 and a start of
    // 840.6.
    const double width = static_cast<double>(name.size()) * kCharWidth;
    return {endAnchored(px) ? px - width : px, width};
  }

  // Maps lo_ to 80 and hi_ to 944. The constructor keeps the range at 1000 ms or more, so the
  // division is never by zero.
  double x(double ms) const { return kLeft + (ms - lo_) / (hi_ - lo_) * (kWidth - kLeft - kRight); }
  static std::string num(double v) { return fixed1(v); }

  // Labels near the right edge end at their mark instead of running off the picture.
  void label(double px, const std::string& y, const std::string& shown) {
    const std::string xs = num(px);
    if (endAnchored(px)) {
      w_.element("text", {{"x", xs}, {"y", y}, {"text-anchor", "end"}}, shown);
    } else {
      w_.element("text", {{"x", xs}, {"y", y}}, shown);
    }
  }

  void axis() {
    const double span = hi_ - lo_;
    // The step is the smallest of 1, 2 or 5 times a power of ten that cuts the range into at most
    // eight parts. A range of 1000 ms gives a base of 100; steps of 100 would make ten parts, 200
    // makes five, so 200 is taken.
    const double base = std::pow(10.0, std::floor(std::log10(span / 8)));
    // Stands when none of the three factors fits, as for 5000 ms, where 500 still makes ten parts
    // and the step becomes 1000.
    double step = base * 10;
    for (double f : {1.0, 2.0, 5.0}) {
      if (span / (base * f) <= 8) {
        step = base * f;
        break;
      }
    }
    const std::string y = std::to_string(rowY(4) + 18);
    for (double t = std::ceil(lo_ / step) * step; t <= hi_; t += step) {
      // ceil can give a negative zero and repeated adding can leave a tiny remainder, so a tick
      // this near zero is written as plain 0.
      const double shown = std::abs(t) < step / 2 ? 0.0 : t;
      label(x(t), y, step >= 1000 ? fixed1(shown / 1000.0) + " s" : std::to_string(std::lround(shown)) + " ms");
    }
    w_.trusted("\n");
  }

  void phases() {
    const std::string top = std::to_string(top_ - 8), bottom = std::to_string(rowY(4));
    std::size_t i = 0;
    for (const auto& p : array(trace_, "phases")) {
      const double at = x(number(p, "atMs"));
      const std::string name = text(p, "name");
      // phaseLanes_ was filled by walking the same list in the same order, so i must advance
      // exactly once for each phase.
      const int line = phaseLanes_[i];
      const std::string px = num(at);
      {
        auto g = w_.open("g", {{"class", "phase"}});
        w_.element("title", name + " at " + base_.at(p));
        w_.selfClosed(
            "line",
            {{"x1", px}, {"x2", px}, {"y1", top}, {"y2", bottom}, {"stroke", "#9aa5b1"}, {"stroke-dasharray", "3 3"}});
        label(at, std::to_string(kLaneTop + line * kLaneHeight), name);
      }
      w_.trusted("\n");
      ++i;
    }
    const auto failures = verdict::traceFailures(trace_);
    if (!failures.empty()) {
      // The failures share one line at the end of the range, their reasons joined in order in its
      // title.
      const std::string px = num(x(hi_));
      std::string title;
      for (const auto& f : failures) {
        title +=
            (title.empty() ? "" : "; then ") + std::string("failed in ") + f.phase + " (" + f.budget + "): " + f.error;
      }
      {
        auto g = w_.open("g", {{"class", "failure"}});
        w_.element("title", title);
        w_.selfClosed(
            "line",
            {{"x1", px}, {"x2", px}, {"y1", top}, {"y2", bottom}, {"stroke", "#c62f2f"}, {"stroke-width", "2"}});
      }
      w_.trusted("\n");
    }
  }

  // An event's first comparison is where a link to the event leads (an
  // event can be compared more than once: presented, then completed).
  template <class Describe>
  void marks(const char* list, int row, Describe describe) {
    const std::string cy = std::to_string(rowY(row));
    const bool events = std::string_view(list) == "comparisons";
    std::set<std::string> linked;
    for (const auto& r : array(trace_, list)) {
      auto [colour, title] = describe(r);
      const std::string cx = num(x(number(r, "atMs")));
      // insert() reports true only the first time an index is seen, so a later comparison of the
      // same event gets a circle without an id and no id is written twice.
      auto circle = events && linked.insert(text(r, "index")).second
                        ? w_.open("circle", {{"class", "mark"},
                                             {"id", "event-" + text(r, "index")},
                                             {"cx", cx},
                                             {"cy", cy},
                                             {"r", "4"},
                                             {"fill", colour}})
                        : w_.open("circle", {{"class", "mark"}, {"cx", cx}, {"cy", cy}, {"r", "4"}, {"fill", colour}});
      w_.element("title", base_.at(r) + ": " + title);
    }
    w_.trusted("\n");
  }

  MarkupWriter& w_;
  const json::Value& trace_;
  TimeBase base_;
  // Both ends start at 0, so time zero stays on the scale even when the records all lie on one
  // side of it.
  double lo_ = 0, hi_ = 0;
  std::vector<int> phaseLanes_;
  int top_ = 0;
};

}  // namespace

void timelineSVG(MarkupWriter& w, const json::Value& trace) { Timeline(w, trace).svg(); }

}  // namespace lumivane::report
