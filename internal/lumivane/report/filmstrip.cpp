#include "lumivane/report/filmstrip.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/report/frame_compare.hpp"
#include "lumivane/report/json_view.hpp"
#include "lumivane/report/markup.hpp"
#include "lumivane/report/page_shell.hpp"
#include "lumivane/report/time_base.hpp"
#include "lumivane/verdict/order_verdict.hpp"
#include "lumivane/visual/baseline_check.hpp"
#include "platform/files.hpp"

namespace lumivane::report {

namespace {

namespace json = platform::json;

using jsonview::array;
using jsonview::number;
using jsonview::text;

// How the baseline check words a frame that is not the approved one.
constexpr std::string_view kComparedDiffers = "differs";

// The trace's record of a frame, by its file name.
const json::Value* traced(const json::Value& trace, const std::string& name) {
  for (const auto& f : array(trace, "frames")) {
    if (text(f, "name") == name) return &f;
  }
  return nullptr;
}

// Said in the caption too, since a label over the frame can be hidden by
// another's.
std::string amountsNote(const FilmFrame& f) {
  const auto differing =
      std::ranges::count(f.amounts, std::string_view(visual::kAmountDiffers), &visual::AmountBox::outcome);
  return differing > 0 ? " · amounts that differ from the book: " + std::to_string(differing) : "";
}

// What the frame shows, which under the stepped clock is what the game had
// on screen when it reported the event, unless it began the next one in the
// same task; then the caption says so rather than name what is not shown.
std::string label(const FilmFrame& f, const json::Value* t, const TimeBase& base) {
  if (t == nullptr) return f.name + amountsNote(f);
  const std::string kind = text(*t, "kind");
  std::string out;
  if (kind == "event" && jsonview::isTrue(*t, "sameTask")) {
    const std::string index = text(*t, "index");
    const long long n = std::strtoll(index.c_str(), nullptr, 10);
    out = "event " + index + " · " + text(*t, "type") + " · shows the start of event " + std::to_string(n + 1) +
          ": the game began it before yielding";
  } else {
    out = kind == "event"   ? "event " + text(*t, "index") + " · " + text(*t, "type")
          : kind == "ready" ? std::string("adapter ready")
                            : std::string("final screenshot");
  }
  out += " · " + base.at(*t);
  if (jsonview::isTrue(*t, "late")) out += " · taken after the next event began";
  if (f.compared == "exactly") out += " · compared exactly";
  if (f.compared == "perceptually") out += " · compared perceptually: " + f.why;
  if (f.compared == "not") out += " · not compared: " + f.why;
  return out + amountsNote(f);
}

// Shares of the frame with two decimals: a hundredth of a percent is under
// a pixel of the widest frame.
std::string percent(std::int64_t at, std::int64_t whole) {
  if (whole <= 0) return "0%";
  const double share = std::clamp(static_cast<double>(at) * 100.0 / static_cast<double>(whole), 0.0, 100.0);
  char out[16];
  std::snprintf(out, sizeof out, "%.2f%%", share);
  return out;
}

// "book 0,80 € · screen 8,00 €", with the word that says how it came out
// for a box that did not match, so that colour is not the only sign.
std::string amountLabel(const visual::AmountBox& b) {
  std::string read = "book " + (b.book.empty() ? std::string("none") : b.book) + " · screen " +
                     (b.shown.empty() ? std::string("nothing") : b.shown);
  if (b.outcome == visual::kAmountDiffers) {
    // What the page declared can be what differs, while the screen agrees with it.
    const bool declaredOther = !b.declared.empty() && b.declared != b.shown;
    return "differs: " + read + (declaredOther ? " · declared " + b.declared : "");
  }
  if (b.outcome == visual::kAmountNotJudged) return "not judged: " + b.why;
  return read;
}

// How the baseline check judged each frame and the amounts it declares,
// from the order's verdict.json.
void addJudgements(const std::string& dir, std::vector<FilmFrame>& strip) {
  // An unreadable verdict is said once, by the page (order_page.cpp).
  auto file = verdict::readVerdictIn(dir);
  if (!file) return;
  std::map<std::string, FilmFrame*> byName;
  for (auto& f : strip) byName[f.name] = &f;
  for (auto& j : file->frames) {
    if (auto it = byName.find(j.name); it != byName.end()) {
      it->second->compared = std::move(j.compared);
      it->second->why = std::move(j.why);
      it->second->change = std::move(j.change);
      it->second->changeSummary = std::move(j.changeSummary);
    }
  }
  for (auto& b : file->amounts) {
    if (auto it = byName.find(b.frame); it != byName.end()) it->second->amounts.push_back(std::move(b));
  }
}

}  // namespace

std::string frameAnchor(const std::string& name) { return "frame-" + name; }

// The full frame, which the style sheet shows small; the page lies beside
// it, so nothing is decoded or copied to show it.
void frameImage(MarkupWriter& w, const std::string& href, const std::string& alt) {
  auto a = w.open("a", {{"href", href}});
  w.empty("img", {{"src", href}, {"alt", alt}, {"loading", "lazy"}});
}

// The frame image with each judged box outlined over it. The outline is
// placed in shares of the frame, so it stays on its box at whatever size
// the style sheet shows the frame.
void frameShot(MarkupWriter& w, const std::string& href, const std::string& alt,
               const std::vector<visual::AmountBox>& boxes) {
  if (boxes.empty()) {
    frameImage(w, href, alt);
    return;
  }
  auto div = w.open("div", {{"class", "shot"}});
  frameImage(w, href, alt);
  for (const auto& b : boxes) {
    std::string kind = b.outcome == visual::kAmountDiffers     ? "amount-box differs"
                       : b.outcome == visual::kAmountNotJudged ? "amount-box not-judged"
                                                               : "amount-box matched";
    // The label hangs off the box's edge nearer the frame's middle, so that
    // it stays over the frame.
    if (2 * b.x > b.frameWidth) kind += " right";
    if (4 * b.y > 3 * b.frameHeight) kind += " low";
    const std::string place = "left:" + percent(b.x, b.frameWidth) + ";top:" + percent(b.y, b.frameHeight) +
                              ";width:" + percent(b.width, b.frameWidth) +
                              ";height:" + percent(b.height, b.frameHeight);
    const std::string label = amountLabel(b);
    auto box = w.open("span", {{"class", kind}, {"style", place}, {"title", b.pointer + ": " + label}});
    w.element("span", {{"class", "amount-label"}}, label);
  }
}

std::vector<FilmFrame> loadFilmstrip(const std::string& dir) {
  std::vector<FilmFrame> strip;
  auto listing = baseline::listFramesFolder(dir + "/" + baseline::kFramesFolder);
  if (!listing || !*listing) return strip;
  auto kept = [&](const char* folder, const std::string& name) {
    const std::string relative = std::string(folder) + "/" + name;
    return std::filesystem::exists(dir + "/" + relative) ? std::string(folder) + "/" + hrefSegment(name) : "";
  };
  for (const auto& name : (*listing)->names) {
    FilmFrame film{name, std::string(baseline::kFramesFolder) + "/" + hrefSegment(name)};
    film.diffHref = kept(visual::kDiffFolder, name);
    if (!film.diffHref.empty()) film.approvedHref = kept(visual::kApprovedFolder, name);
    strip.push_back(std::move(film));
  }
  addJudgements(dir, strip);
  return strip;
}

bool differs(const FilmFrame& f) {
  return !f.diffHref.empty() || f.compared == kComparedDiffers ||
         std::ranges::any_of(f.amounts, [](const auto& b) { return b.outcome == visual::kAmountDiffers; });
}

void filmstripHTML(MarkupWriter& w, const std::vector<FilmFrame>& frames, const json::Value& trace,
                   const std::string& reportIndex, bool failed) {
  if (frames.empty()) return;
  bool compared = false;
  const TimeBase base = TimeBase::of(trace);
  // Folded unless there is something to see in it, so that a long strip of
  // frames that all agree does not stand between the checks and the rest.
  const bool open = failed || std::ranges::any_of(frames, differs);
  {
    auto details = open ? w.open("details", {{"class", "frames"}, {"id", "frames"}, {"open", "", true}})
                        : w.open("details", {{"class", "frames"}, {"id", "frames"}});
    w.element("summary", "Frames (" + std::to_string(frames.size()) + ") \u00b7 " + base.named());
    w.trusted("\n");
    auto strip = w.open("div", {{"class", "filmstrip"}});
    w.trusted("\n");
    for (const auto& f : frames) {
      const std::string caption = label(f, traced(trace, f.name), base);
      if (!f.diffHref.empty()) {
        frameCompareHTML(w, f, caption, reportIndex);
        compared = true;
      } else if (f.compared == kComparedDiffers) {
        // Drawn at another size, it has no diff image to show beside it.
        auto figure = w.open("figure", {{"class", "differs"}, {"id", frameAnchor(f.name)}});
        frameShot(w, f.href, caption, f.amounts);
        auto figcaption = w.open("figcaption");
        differsMark(w, f);
        w.trusted(" &middot; ");
        w.text(caption);
      } else {
        auto figure = w.open("figure", {{"id", frameAnchor(f.name)}});
        frameShot(w, f.href, caption, f.amounts);
        w.element("figcaption", caption);
      }
      w.trusted("\n");
    }
    std::string skipped = text(trace, "framesSkipped");
    if (!skipped.empty() && skipped != "0") {
      w.element(
          "p", {{"class", "muted"}},
          skipped + " event frames not kept (completions that arrived together, or beyond the cap on frames per run).");
      w.trusted("\n");
    }
  }
  w.trusted("\n");
  if (compared) {
    frameCompareScript(w);
    w.trusted("\n");
  }
}

}  // namespace lumivane::report
