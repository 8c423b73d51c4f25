#include "lumivane/report/frame_compare.hpp"

#include "lumivane/report/frame_compare_script.hpp"

namespace lumivane::report {

namespace {

// Enough of a change's identity to tell it from the others on one page;
// the link beside it leads to the whole.
constexpr std::size_t kChangeShown = 8;

// One of the three images, captioned with what it is.
void side(MarkupWriter& w, Trusted kind, std::string_view what, const auto& image) {
  auto figure = w.open("figure", {{"class", kind.view()}});
  image();
  w.element("figcaption", what);
}

}  // namespace

void differsMark(MarkupWriter& w, const FilmFrame& f) {
  // A word, so that the mark does not rest on colour alone.
  w.element("strong", {{"class", "mark"}}, "differs");
  w.text(": " + (f.changeSummary.empty() ? std::string("not as approved") : f.changeSummary));
}

void frameCompareHTML(MarkupWriter& w, const FilmFrame& f, const std::string& caption, const std::string& reportIndex) {
  auto figure = w.open("figure", {{"class", "differs"}, {"id", frameAnchor(f.name)}});
  {
    auto row = w.open("div", {{"class", "compare"}});
    side(w, "approved", "approved", [&] {
      if (f.approvedHref.empty()) {
        w.element("p", {{"class", "muted"}}, "approved image not kept");
      } else {
        frameImage(w, f.approvedHref, "approved: " + caption);
      }
    });
    side(w, "run", "this run", [&] { frameShot(w, f.href, "this run: " + caption, f.amounts); });
    side(w, "diff", "diff", [&] { frameImage(w, f.diffHref, "diff: " + caption); });
  }
  auto figcaption = w.open("figcaption");
  differsMark(w, f);
  if (!f.change.empty()) {
    w.text("; change ");
    auto a = w.open("a", {{"href", reportIndex + "#change-" + f.change}, {"title", f.change}});
    w.element("code", f.change.substr(0, kChangeShown) + (f.change.size() > kChangeShown ? "\u2026" : ""));
  }
  w.trusted(" &middot; ");
  w.text(caption);
}

void frameCompareScript(MarkupWriter& w) {
  auto script = w.open("script");
  w.trusted(kFrameCompareSource);
}

}  // namespace lumivane::report
