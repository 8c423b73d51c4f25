#include "lumivane/report/filmstrip.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/report/json_view.hpp"
#include "lumivane/report/markup.hpp"
#include "lumivane/report/page_shell.hpp"
#include "lumivane/verdict/order_verdict.hpp"
#include "lumivane/visual/baseline_check.hpp"
#include "platform/files.hpp"

namespace lumivane::report {

namespace {

namespace json = platform::json;

using jsonview::array;
using jsonview::number;
using jsonview::text;

// The trace's record of a frame, by its file name.
const json::Value* traced(const json::Value& trace, const std::string& name) {
  for (const auto& f : array(trace, "frames")) {
    if (text(f, "name") == name) return &f;
  }
  return nullptr;
}

// What the frame shows, which under the stepped clock is what the game had
// on screen when it reported the event, unless it began the next one in the
// same task; then the caption says so rather than name what is not shown.
std::string label(const FilmFrame& f, const json::Value* t) {
  if (t == nullptr) return f.name;
  const std::string kind = text(*t, "kind");
  std::string out;
  if (kind == "event" && jsonview::isTrue(*t, "sameTask")) {
    const std::string index = text(*t, "index");
    char* end = nullptr;
    const long long n = std::strtoll(index.c_str(), &end, 10);
    out = "event " + index + " · " + text(*t, "type") + " · shows the start of event " + std::to_string(n + 1) +
          ": the game began it before yielding";
  } else {
    out = kind == "event"   ? "event " + text(*t, "index") + " · " + text(*t, "type")
          : kind == "ready" ? std::string("adapter ready")
                            : std::string("final screenshot");
  }
  const std::string page = text(*t, "pageMs");
  out += page.empty() ? " · " + fixed1(number(*t, "atMs")) + " ms"
                      : " · page time " + fixed1(number(*t, "pageMs")) + " ms";
  if (jsonview::isTrue(*t, "late")) out += " · taken after the next event began";
  if (f.compared == "exactly") out += " · compared exactly";
  if (f.compared == "perceptually") out += " · compared perceptually: " + f.why;
  if (f.compared == "not") out += " · not compared: " + f.why;
  return out;
}

// How the baseline check judged each frame, from the order's verdict.json.
std::map<std::string, visual::FrameJudgement> judgedFrames(const std::string& dir) {
  std::map<std::string, visual::FrameJudgement> out;
  // An unreadable verdict is said once, by the page (order_page.cpp).
  auto file = verdict::readVerdictIn(dir);
  if (!file) return out;
  for (auto& f : file->frames) out[f.name] = std::move(f);
  return out;
}

// The full frame, which the style sheet shows small; the page lies beside
// it, so nothing is decoded or copied to show it.
void img(MarkupWriter& w, const std::string& href, const std::string& alt) {
  auto a = w.open("a", {{"href", href}});
  w.empty("img", {{"src", href}, {"alt", alt}, {"loading", "lazy"}});
}

}  // namespace

std::vector<FilmFrame> loadFilmstrip(const std::string& dir) {
  std::vector<FilmFrame> strip;
  auto listing = baseline::listFramesFolder(dir + "/" + baseline::kFramesFolder);
  if (!listing || !*listing) return strip;
  const auto judged = judgedFrames(dir);
  auto kept = [&](const char* folder, const std::string& name) {
    const std::string relative = std::string(folder) + "/" + name;
    return std::filesystem::exists(dir + "/" + relative) ? std::string(folder) + "/" + hrefSegment(name) : "";
  };
  for (const auto& name : (*listing)->names) {
    FilmFrame film{name, std::string(baseline::kFramesFolder) + "/" + hrefSegment(name)};
    if (const auto it = judged.find(name); it != judged.end()) {
      film.compared = it->second.compared;
      film.why = it->second.why;
    }
    film.diffHref = kept(visual::kDiffFolder, name);
    if (!film.diffHref.empty()) film.approvedHref = kept(visual::kApprovedFolder, name);
    strip.push_back(std::move(film));
  }
  return strip;
}

void filmstripHTML(MarkupWriter& w, const std::vector<FilmFrame>& frames, const json::Value& trace) {
  if (frames.empty()) return;
  w.element("h3", "Frames");
  w.trusted("\n");
  {
    auto strip = w.open("div", {{"class", "filmstrip"}});
    w.trusted("\n");
    for (const auto& f : frames) {
      const std::string caption = label(f, traced(trace, f.name));
      if (f.diffHref.empty()) {
        {
          auto figure = w.open("figure");
          img(w, f.href, caption);
          w.element("figcaption", caption);
        }
        w.trusted("\n");
        continue;
      }
      // A frame that differs from its approved image: approved | this run | diff.
      {
        auto figure = w.open("figure", {{"class", "differs"}});
        {
          auto triple = w.open("div", {{"class", "triple"}});
          if (f.approvedHref.empty()) {
            w.element("p", {{"class", "muted"}}, "approved image not kept");
          } else {
            img(w, f.approvedHref, "approved: " + caption);
          }
          img(w, f.href, "this run: " + caption);
          img(w, f.diffHref, "diff: " + caption);
        }
        auto figcaption = w.open("figcaption");
        w.text("approved | this run | diff");
        w.trusted(" &middot; ");
        w.text(caption);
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
}

}  // namespace lumivane::report
