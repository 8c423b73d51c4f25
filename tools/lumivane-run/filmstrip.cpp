/*
 * Collects an order's recorded frames and renders them as a strip of captioned pictures for an
 * HTML page. loadFilmstrip makes small inline copies while the shared byte budget lasts, and
 * filmstripHTML later joins each frame with its trace record, matched by file name, to form the
 * caption. Each picture links to the full-size file by a path relative to the report directory.
 */
#include "filmstrip.hpp"

#include "json_view.hpp"
#include "lumivane/image/png.hpp"
#include "lumivane/image/resize.hpp"
#include "lumivane/verdict/frames_folder.hpp"
#include "markup.hpp"
#include "platform/hash.hpp"
#include "report_files.hpp"

namespace lumivane::runcmd {

namespace {

namespace json = platform::json;
using jsonview::array;
using jsonview::number;
using jsonview::text;

// One decimal, rounded: 1520.26 gives "1520.3".
std::string fixed1(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

// The trace's record of a frame, by its file name.
const json::Value* traced(const json::Value& trace, const std::string& name) {
  for (const auto& f : array(trace, "frames")) {
    if (text(f, "name") == name) return &f;
  }
  return nullptr;
}

// A frame the trace does not know is captioned with its file name alone. Any kind other than event
// or ready is taken as the final screenshot.
std::string label(const FilmFrame& f, const json::Value* t) {
  if (t == nullptr) return f.name;
  const std::string kind = text(*t, "kind");
  std::string out = kind == "event"   ? "event " + text(*t, "index") + " · " + text(*t, "type")
                    : kind == "ready" ? std::string("adapter ready")
                                      : std::string("final screenshot");
  out += " · " + fixed1(number(*t, "atMs")) + " ms";
  if (jsonview::isTrue(*t, "late")) out += " · taken after the next event began";
  return out;
}

}  // namespace

// The caller owns the running total in embedded and passes it on from one order to the next, so
// the cap can hold for a whole page.
std::vector<FilmFrame> loadFilmstrip(const std::string& report, const std::string& name, std::size_t& embedded) {
  std::vector<FilmFrame> strip;
  auto frames = verdict::framesIn(orderDir(report, name));
  // Frames that cannot be read and a folder that is absent both give an empty strip.
  if (!frames || !*frames) return strip;
  for (const auto& f : **frames) {
    FilmFrame film{f.name, "", "orders/" + name + "/" + verdict::kFramesFolder + "/" + f.name};
    // The linked file is the fallback source, kept when decoding or shrinking fails or the budget
    // is spent.
    film.src = film.href;
    if (auto decoded = image::decodePNG(f.png)) {
      // The budget counts PNG bytes, while the base64 text is about a third longer. A frame that
      // does not fit is passed over, and a smaller one after it may still be embedded.
      if (auto small = image::encodePNG(image::shrinkToWidth(*decoded, kFilmFrameWidth));
          small && embedded + small->size() <= kEmbedTotalMax) {
        embedded += small->size();
        film.src = "data:image/png;base64," + platform::base64Encode(*small);
      }
    }
    strip.push_back(std::move(film));
  }
  return strip;
}

void filmstripHTML(std::string& out, const std::vector<FilmFrame>& frames, const json::Value& trace) {
  if (frames.empty()) return;
  out += "<h3>Frames</h3>\n<div class=\"filmstrip\">\n";
  for (const auto& f : frames) {
    // Escaped once here, since the caption goes into both an attribute and element text.
    const std::string caption = escapeMarkup(label(f, traced(trace, f.name)));
    out += "<figure><a href=\"" + escapeMarkup(f.href) + "\"><img src=\"" + escapeMarkup(f.src) + "\" alt=\"" +
           caption + "\"></a><figcaption>" + caption + "</figcaption></figure>\n";
  }
  std::string skipped = text(trace, "framesSkipped");
  if (!skipped.empty() && skipped != "0") {
    out += "<p class=\"muted\">" + escapeMarkup(skipped) +
           " event frames not kept (completions that arrived together, or beyond the cap on frames per run).</p>\n";
  }
  out += "</div>\n";
}

}  // namespace lumivane::runcmd
