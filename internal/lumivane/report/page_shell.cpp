/*
 * Builds what the report's pages have in common. htmlPage writes one self-contained document
 * through a single MarkupWriter: the head with three style blocks, the caller's body, then one
 * inline script picked by PageScript. The badge and header-row helpers take a writer too, so a
 * body callback can call them. Class names tie the parts together: markup written here and by the
 * callbacks is coloured and laid out by the style blocks.
 */
#include "lumivane/report/page_shell.hpp"

#include "lumivane/report/report_script.hpp"

namespace lumivane::report {

namespace {

// Badge colours hang on the verdict words themselves, since verdictBadge puts the verdict into the
// class attribute. The shared .verdict rule sets white text and no fill, so a new verdict needs
// its own background rule or its badge is white on a pale page. An .amount-box is placed against
// its nearest positioned ancestor, which is why .shot is position:relative.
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
.filmstrip figure.differs{max-width:100%;flex-basis:100%}
.filmstrip figure.differs img{border-color:#c62f2f}.filmstrip figcaption{font-size:12px;color:#39424c}
.shot{position:relative;display:inline-block;vertical-align:top;outline:1px solid #d6dbe1}.filmstrip .shot img{border:0}
.filmstrip figure.differs .shot{outline-color:#c62f2f}
.amount-box{position:absolute;box-sizing:border-box;border:2px solid #1f8a4c;pointer-events:none}
.amount-box.differs{border:3px solid #c62f2f}.amount-box.not-judged{border:2px dashed #66707a}
.amount-label{position:absolute;left:0;top:100%;width:max-content;max-width:22em;font-size:11px;line-height:1.25;padding:0 3px;background:rgba(255,255,255,.92);color:#1d232a;overflow-wrap:anywhere}
.amount-box.right .amount-label{left:auto;right:0}.amount-box.low .amount-label{top:auto;bottom:100%}
.amount-box.differs .amount-label{background:#c62f2f;color:#fff;font-weight:600}
p.lead{font-size:15px;font-weight:600;color:#7a1c1c;background:#fdecec;border-left:4px solid #c62f2f;padding:6px 10px;margin:6px 0 10px;overflow-wrap:anywhere}
details>summary{cursor:pointer;font-weight:600;margin:18px 0 6px}
)css";

// A differing frame reviewed in one place: approved, this run and the diff
// in three equal columns, one above the other on a narrow screen, each
// image as wide as its column; the slider's overlay below them.
constexpr Trusted kFrameReviewStyle = R"css(
.compare{display:grid;grid-template-columns:repeat(3,minmax(0,1fr));gap:8px;align-items:start}
.compare>figure{margin:0;min-width:0}.compare>figure>figcaption{font-weight:600}
.filmstrip .compare img{box-sizing:border-box;width:100%;max-width:100%;max-height:none;height:auto}.compare .shot{display:block}
@media (max-width:720px){.compare{grid-template-columns:minmax(0,1fr)}}
.mark{display:inline-block;padding:0 6px;border-radius:3px;background:#c62f2f;color:#fff;font-weight:600;text-transform:uppercase;font-size:11px}
.compare-overlay{margin:8px 0 0;max-width:100%}.compare-overlay .stage{position:relative;display:inline-block;max-width:100%}
.filmstrip .compare-overlay img{display:block;max-width:100%;max-height:none;height:auto}
.filmstrip .compare-overlay img.over{position:absolute;left:0;top:0;width:100%;height:100%;border-color:transparent}
.compare-overlay input{vertical-align:middle;width:min(320px,60vw)}
p.frame-links{margin:4px 0 0;font-size:12px;overflow-wrap:anywhere}
)css";

// Fitting any screen: nothing wider than the viewport, wide tables scroll in
// their own box, a narrow column breaks a long word only where it must (a
// cell that may break anywhere shrinks to a letter a line), and below a
// tablet's width the orders table becomes a list of cards whose cells say
// what they are, empty ones left out. Then the script's filter bar, and the
// row it selects or a link names.
constexpr Trusted kFitStyle = R"css(
img,svg,video{max-width:100%;height:auto}
h1,h2,h3,summary,figcaption,li,p{overflow-wrap:anywhere}td,th{overflow-wrap:break-word}table.checks td:nth-child(3){overflow-wrap:anywhere}
.wide{overflow-x:auto;max-width:100%}.wide>table{min-width:36em}.wide.timeline>svg{min-width:640px}
.cols>figure{flex:0 1 360px;min-width:0;max-width:100%}.cols>div{flex:1 1 320px}
img.screenshot{max-width:min(360px,100%)}
.filmstrip figure,.filmstrip img{max-width:min(400px,100%)}.filmstrip figure.differs{max-width:100%}
.filters{display:flex;flex-wrap:wrap;gap:8px;margin:8px 0 2px}.filters input{flex:1 1 12em;min-width:0;font:inherit;padding:3px 6px}
.filters select{font:inherit}p.keys{margin:2px 0 8px;font-size:12px}
tr.order-row[hidden]{display:none}tr.order-row.selected td{background:#e6f0fb}tr.order-row.selected td:first-child{box-shadow:inset 3px 0 #2f6fb5}
:target,tr:target td{background:#fff6d6;scroll-margin-top:40vh}
@media (max-width:640px){
body{margin:0 10px 32px}section.order{padding:10px}
table.orders,table.orders tbody,table.orders tr,table.orders td{display:block;width:auto}
table.orders thead{display:none}table.orders{background:none}
table.orders tr{background:#fff;border:1px solid #d6dbe1;border-radius:6px;margin:0 0 8px;padding:4px 8px}
table.orders td{border:0;padding:1px 0;text-align:left;white-space:normal}
table.orders td:empty{display:none}table.orders td:nth-child(n+3)::before{color:#66707a;font-weight:600}
table.orders td:nth-child(3)::before{content:"Time: "}table.orders td:nth-child(4)::before{content:"Failing checks: "}
table.orders td:nth-child(5)::before{content:"Why: "}
table.coverage{display:block;overflow-x:auto}
}
)css";

}  // namespace

// Calls `body` once, while the html and body elements are open, so it writes straight into the
// page and must close whatever it opens. It has to hold a callable: an empty std::function throws
// std::bad_function_call. Each element stays open as long as the variable holding it, so the inner
// blocks decide the nesting.
std::string htmlPage(std::string_view title, PageScript script, const std::function<void(MarkupWriter&)>& body) {
  MarkupWriter w(MarkupKind::Html);
  w.trusted("<!doctype html>\n");
  {
    auto html = w.open("html", {{"lang", "en"}});
    w.trusted("\n");
    {
      auto head = w.open("head");
      w.trusted("\n");
      // Stands before the title, whose text may hold non-ASCII bytes; a page opened from disk has
      // no HTTP header to name its encoding.
      w.empty("meta", {{"charset", "utf-8"}});
      w.trusted("\n");
      // The max-width media queries at 720px and 640px rely on this: without it a phone lays the
      // page out on a wider virtual viewport and they may not match.
      w.empty("meta", {{"name", "viewport"}, {"content", "width=device-width, initial-scale=1"}});
      w.trusted("\n");
      w.element("title", title);
      w.trusted("\n");
      {
        // Order matters: between selectors of equal weight the later rule wins. kFitStyle comes
        // last so that its .filmstrip img limit, min(400px,100%), replaces the fixed 400px from
        // kStyle.
        auto style = w.open("style");
        w.trusted(kStyle);
        w.trusted(kFrameReviewStyle);
        w.trusted(kFitStyle);
      }
      w.trusted("\n");
    }
    w.trusted("\n");
    {
      auto b = w.open("body");
      w.trusted("\n");
      body(w);
      {
        // Comes after the callback's markup, so the elements the inline script looks for already
        // exist when it runs.
        auto element = w.open("script");
        if (script == PageScript::Index) {
          w.trusted(kReportScriptSource);
        } else {
          w.trusted(kReportLinksSource);
        }
      }
      w.trusted("\n");
    }
    w.trusted("\n");
  }
  w.trusted("\n");
  // Taken only after the outer block has ended, when the html element is closed.
  return w.take();
}

// Makes the same choice as htmlPage, so a new PageScript value must be handled in both; until then
// it gets the links script.
std::string_view reportScript(PageScript script) {
  return script == PageScript::Index ? kReportScriptSource : kReportLinksSource;
}

void verdictBadge(MarkupWriter& w, std::string_view verdict) {
  w.element("span", {{"class", "verdict " + std::string(verdict)}}, verdict);
}

// Being starved is apart from the verdict, so a passed order can carry both badges; the space
// keeps them from touching.
void starvedBadge(MarkupWriter& w, const OrderOutcome& o) {
  if (!o.starved) return;
  w.trusted(" ");
  w.element("span", {{"class", "verdict starved"}}, "starved");
}

// `tr` is declared after `thead` and so destroyed first, which closes the row inside its header.
// An empty list still writes a row, without cells.
void headRow(MarkupWriter& w, std::initializer_list<std::string_view> names) {
  auto thead = w.open("thead");
  auto tr = w.open("tr");
  for (const auto name : names) w.element("th", name);
}

// The cast comes before the division so that the fraction survives: 4200 gives 4.2, where integer
// division would give 4.
std::string seconds(std::int64_t ms) { return fixed1(static_cast<double>(ms) / 1000.0) + " s"; }

// Percent-encodes byte by byte whatever is not a letter, digit or one of - _ . ~, so "a#b" becomes
// "a%23b" and a slash becomes "%2F". An existing "%" is encoded as well, so encoding a name twice
// changes it again: pass the raw name, once.
std::string hrefSegment(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : name) {
    // char may be signed: byte 0xC3 would then be -61, and shifting it right by four gives -4, an
    // index before kHex. Unsigned, it gives 12 and 3, "%C3".
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

}  // namespace lumivane::report
