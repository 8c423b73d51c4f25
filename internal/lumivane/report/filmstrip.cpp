#include "lumivane/report/filmstrip.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/image/png.hpp"
#include "lumivane/image/resize.hpp"
#include "lumivane/report/json_view.hpp"
#include "lumivane/report/markup.hpp"
#include "lumivane/report/report_files.hpp"
#include "lumivane/verdict/order_verdict.hpp"
#include "lumivane/visual/baseline_check.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"

namespace lumivane::report {

namespace {

namespace json = platform::json;

// A verdict is a few KB; this bounds the read.
constexpr std::size_t kMaxVerdictBytes = 16u << 20;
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
  auto raw = platform::readFileCapped(dir + "/verdict.json", kMaxVerdictBytes);
  if (!raw) return out;
  auto file = verdict::readVerdictFile(*raw);
  if (!file) return out;
  for (auto& f : file->frames) out[f.name] = std::move(f);
  return out;
}

// A small copy of the PNG at `path` as a data: URL while the budget allows;
// else the link itself.
std::string smallCopy(const std::string& path, const std::string& link, std::size_t& embedded) {
  // Nothing more fits once the page's budget is spent.
  if (embedded >= kEmbedTotalMax) return link;
  auto bytes = platform::readFileCapped(path, image::kMaxPNGBytes + 1);
  if (!bytes) return link;
  auto decoded = image::decodePNG(*bytes);
  if (!decoded) return link;
  auto small = image::encodePNG(image::shrinkToWidth(*decoded, kFilmFrameWidth));
  if (!small) return link;
  if (embedded + small->size() > kEmbedTotalMax) {
    // The first copy that does not fit spends the budget: the page's
    // remaining frames are linked without being shrunk in vain.
    embedded = kEmbedTotalMax;
    return link;
  }
  embedded += small->size();
  return "data:image/png;base64," + platform::base64Encode(*small);
}

void img(MarkupWriter& w, const std::string& href, const std::string& src, const std::string& alt) {
  auto a = w.open("a", {{"href", href}});
  w.empty("img", {{"src", src}, {"alt", alt}});
}

}  // namespace

std::vector<FilmFrame> loadFilmstrip(const std::string& report, const std::string& name, std::size_t& embedded) {
  std::vector<FilmFrame> strip;
  auto frames = baseline::framesIn(orderDir(report, name));
  if (!frames || !*frames) return strip;
  const std::string dir = orderDir(report, name);
  const auto judged = judgedFrames(dir);
  for (const auto& f : **frames) {
    FilmFrame film{f.name, "", "orders/" + name + "/" + baseline::kFramesFolder + "/" + f.name};
    if (const auto it = judged.find(f.name); it != judged.end()) {
      film.compared = it->second.compared;
      film.why = it->second.why;
    }
    film.src = smallCopy(dir + "/" + baseline::kFramesFolder + "/" + f.name, film.href, embedded);
    const std::string diff = std::string(visual::kDiffFolder) + "/" + f.name;
    if (std::filesystem::exists(dir + "/" + diff)) {
      film.diffHref = "orders/" + name + "/" + diff;
      film.diffSrc = smallCopy(dir + "/" + diff, film.diffHref, embedded);
      const std::string approved = std::string(visual::kApprovedFolder) + "/" + f.name;
      if (std::filesystem::exists(dir + "/" + approved)) {
        film.approvedHref = "orders/" + name + "/" + approved;
        film.approvedSrc = smallCopy(dir + "/" + approved, film.approvedHref, embedded);
      }
    }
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
      if (f.diffSrc.empty()) {
        {
          auto figure = w.open("figure");
          img(w, f.href, f.src, caption);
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
          if (f.approvedSrc.empty()) {
            w.element("p", {{"class", "muted"}}, "approved image not kept");
          } else {
            img(w, f.approvedHref, f.approvedSrc, "approved: " + caption);
          }
          img(w, f.href, f.src, "this run: " + caption);
          img(w, f.diffHref, f.diffSrc, "diff: " + caption);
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
