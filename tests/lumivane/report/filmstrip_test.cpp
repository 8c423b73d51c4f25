// The amounts judged on a frame, outlined over it in the filmstrip: each
// outline placed in shares of the frame's size, labelled with the book's
// value and what was read, a failing one saying so in words, and one that
// was not judged dashed with its reason.
#include "lumivane/report/filmstrip.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/report/page_shell.hpp"

namespace {

using namespace lumivane::report;
using lumivane::visual::AmountBox;
using ::testing::HasSubstr;

// The outline element of the box whose label begins with `label`, from its
// opening tag to the end of its label, or "" when there is none.
std::string outline(const std::string& html, const std::string& label) {
  const auto at = html.find("<span class=\"amount-label\">" + label);
  if (at == std::string::npos) return "";
  const auto begin = html.rfind("<span class=\"amount-box", at);
  const std::string close = "</span>";
  return html.substr(begin, html.find(close, at) + close.size() - begin);
}

TEST(Filmstrip, OutlinesEachJudgedAmountOnItsFrame) {
  const std::string euro = "\xC2\xA0\xE2\x82\xAC";
  struct Case {
    std::string name;
    AmountBox box;
    std::string label;  // the whole label
    std::string kind;   // the outline's classes
    std::string place;  // its style: shares of the frame
  };
  const Case cases[] = {
      {"a win shown ten times on a desktop",
       {.pointer = "/events/3/totalWin",
        .x = 464,
        .y = 321,
        .width = 46,
        .height = 21,
        .frameWidth = 1280,
        .frameHeight = 720,
        .book = "0,80" + euro,
        .declared = "0,80" + euro,
        .shown = "8,00" + euro,
        .outcome = "differs",
        .why = "004-event-3-winInfo: the box at 464,321 shows 8,00" + euro},
       "differs: book 0,80" + euro + " \u00b7 screen 8,00" + euro + " \u00b7 declared 0,80" + euro,
       "amount-box differs",
       "left:36.25%;top:44.58%;width:3.59%;height:2.92%"},
      {"a matching payout low on the right",
       {.pointer = "/payoutMultiplier",
        .x = 960,
        .y = 600,
        .width = 128,
        .height = 36,
        .frameWidth = 1280,
        .frameHeight = 720,
        .book = "0,80" + euro,
        .shown = "0,80" + euro,
        .outcome = "matched"},
       "book 0,80" + euro + " \u00b7 screen 0,80" + euro,
       "amount-box matched right low",
       "left:75.00%;top:83.33%;width:10.00%;height:5.00%"},
      {"a hidden box on a phone",
       {.pointer = "/events/3/amount",
        .x = 20,
        .y = 100,
        .width = 120,
        .height = 40,
        .frameWidth = 390,
        .frameHeight = 844,
        .book = "$0.80",
        .outcome = "not judged",
        .why = "the box at 20,100 for /events/3/amount shows no text on screen"},
       "not judged: the box at 20,100 for /events/3/amount shows no text on screen",
       "amount-box not-judged",
       "left:5.13%;top:11.85%;width:30.77%;height:4.74%"},
      {"a box reaching past the frame's edge stays on it",
       {.pointer = "/payoutMultiplier",
        .x = -12,
        .y = 700,
        .width = 48,
        .height = 40,
        .frameWidth = 1280,
        .frameHeight = 720,
        .book = "$0.80",
        .shown = "$0.80",
        .outcome = "matched"},
       "book $0.80 \u00b7 screen $0.80",
       "amount-box matched low",
       "left:0.00%;top:97.22%;width:3.75%;height:5.56%"},
  };
  FilmFrame frame{"004-event-3-winInfo.png", "frames/004-event-3-winInfo.png"};
  for (const auto& c : cases) frame.amounts.push_back(c.box);
  MarkupWriter w(MarkupKind::Html);
  filmstripHTML(w, {frame, FilmFrame{"005-final.png", "frames/005-final.png"}}, {}, "../../index.html", false);
  const std::string html = w.take();
  // The frame can be linked to; its outlines lie over its image, and a frame
  // with nothing declared is shown as before.
  EXPECT_THAT(html, HasSubstr("<figure id=\"frame-004-event-3-winInfo.png\"><div class=\"shot\"><a "
                              "href=\"frames/004-event-3-winInfo.png\"><img"));
  EXPECT_THAT(html, HasSubstr(" \u00b7 amounts that differ from the book: 1</figcaption>"));
  EXPECT_THAT(html, HasSubstr("<figure id=\"frame-005-final.png\"><a href=\"frames/005-final.png\"><img"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string element = outline(html, c.label);
    ASSERT_FALSE(element.empty()) << html;
    EXPECT_THAT(element, HasSubstr("class=\"" + c.kind + "\""));
    EXPECT_THAT(element, HasSubstr("style=\"" + c.place + "\""));
    EXPECT_THAT(element, HasSubstr("<span class=\"amount-label\">" + c.label + "</span>"));
  }
  // Not judged is drawn dashed and a failure stands out, by the page's own
  // style sheet.
  const std::string page = htmlPage("t", PageScript::Order, [](MarkupWriter&) {});
  EXPECT_THAT(page, HasSubstr(".amount-box.not-judged{border:2px dashed"));
  EXPECT_THAT(page, HasSubstr(".amount-box.differs{border:3px solid #c62f2f}"));
}

}  // namespace
