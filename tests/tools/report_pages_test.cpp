// The report of a real batch (the DOM fixture game once as shipped, once
// showing every win at ten times) read as a reviewer reads it, in the real
// browser at a laptop's and a phone's width: nothing wider than the screen,
// the failing check and the "Why" readable on the first screen, the index
// worked with the keys alone, and deep links that open what they name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lumivane/report/json_view.hpp"
#include "lumivane/report/summary.hpp"
#include "platform/json_value.hpp"
#include "support/fixture_game_order.hpp"
#include "support/report_page_browser.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
namespace view = lumivane::report::jsonview;
using reportpage::Tab;
using ::testing::HasSubstr;

// A reveal, a line win of 0.80 stakes and the round's final win of the same.
constexpr const char* kBook =
    R"({"id":7,"payoutMultiplier":80,"events":[{"index":0,"type":"reveal","board":[1,2]},)"
    R"({"index":1,"type":"winInfo","totalWin":80},{"index":2,"type":"finalWin","amount":80}]})";

// The DOM game showing every win at ten times.
void tenfold(const std::string& game) {
  std::string html = toolstest::readFile(game + "/index.html");
  const std::string from = "data-fixture=\"\"";
  html.replace(html.find(from), from.size(), from + " data-fixture-amounts=\"ten-times\"");
  toolstest::writeFile(game + "/index.html", html);
}

// One batch for the whole suite: the pages are only read.
class ReportPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new platform::TempDir(platform::TempDir::create(platform::tempDirectory(), "report-pages-test-").value());
    const releaseqa::Profile desktop{"desktop", 1280, 720, "EUR", "de", false, {}};
    const toolstest::FixtureGameOrder passing(dir_->path(), "shipped", "index.html", nullptr,
                                              {.bookId = 7, .profile = desktop, .book = kBook});
    const toolstest::FixtureGameOrder failing(dir_->path(), "tenfold", "index.html", tenfold,
                                              {.bookId = 7, .profile = desktop, .book = kBook});
    const auto r = toolstest::runTool(
        "lumivane-run", {"--jobs", "2", "--report", report(), passing.work(), failing.work()}, dir_->path());
    auto summary = lumivane::report::readSummary(toolstest::readFile(report() + "/summary.json"));
    ASSERT_TRUE(summary.has_value()) << r.err;
    ASSERT_EQ(summary->orders.size(), 2u) << r.err;
    for (const auto& o : summary->orders) (o.verdict == "passed" ? passed_ : failed_) = o.name;
    ASSERT_FALSE(passed_.empty()) << r.err;
    ASSERT_FALSE(failed_.empty()) << r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string report() { return dir_->path() + "/report"; }
  static std::string index() { return report() + "/index.html"; }
  static std::string orderPage(const std::string& name) { return report() + "/orders/" + name + "/index.html"; }

  static inline platform::TempDir* dir_ = nullptr;
  static inline std::string passed_, failed_;
};

// Every element whose right edge lies beyond the viewport, but for those
// inside a box that scrolls or clips them (a wide table in its own box, the
// timeline's picture); and the document's own width.
constexpr const char* kOverflow =
    "(()=>{const w=document.documentElement.clientWidth,over=[];"
    "for(const e of document.body.querySelectorAll('*')){"
    "let inside=false;for(let p=e.parentElement;p&&p!==document.body;p=p.parentElement){"
    "if(getComputedStyle(p).overflowX!=='visible'){inside=true;break}}"
    "const r=e.getBoundingClientRect();"
    "if(!inside&&r.width>0&&r.right>w+0.5)over.push(e.tagName+'.'+e.className+'#'+e.id+' right '+r.right)}"
    "return {width:w,document:document.documentElement.scrollWidth,over:over.slice(0,6).join('; ')}})()";

// The viewport's rectangle of the first element `selector` names.
std::string rectOf(const std::string& selector) {
  return "(()=>{const e=document.querySelector('" + selector +
         "');if(!e)return null;const r=e.getBoundingClientRect();"
         "return {top:r.top,bottom:r.bottom,width:r.width,height:innerHeight,chars:e.textContent.length}})()";
}

TEST_F(ReportPages, FitTheScreenWithTheFailureOnTheFirstOne) {
  struct Screen {
    int width, height;
  };
  for (const Screen screen : {Screen{1280, 800}, Screen{390, 844}}) {
    SCOPED_TRACE(std::to_string(screen.width) + " px");
    Tab tab(screen.width, screen.height);
    ASSERT_TRUE(tab.ok());
    for (const std::string& page : {index(), orderPage(failed_), orderPage(passed_)}) {
      SCOPED_TRACE(page);
      ASSERT_TRUE(tab.open("file://" + page));
      const auto fit = tab.eval(kOverflow);
      EXPECT_EQ(view::text(fit, "over"), "");
      EXPECT_LE(view::number(fit, "document"), view::number(fit, "width"));
    }
    // The index's "Why" of the failing order reads as text, not a letter a line.
    ASSERT_TRUE(tab.open("file://" + index()));
    const auto why = tab.eval(rectOf("#order-" + failed_ + " td.why"));
    ASSERT_GT(view::number(why, "chars"), 20.0);
    EXPECT_GE(view::number(why, "width"), 150.0);
    EXPECT_LT(view::number(why, "top"), view::number(why, "height"));
    // The failing order's page shows its failing check on the first screen.
    ASSERT_TRUE(tab.open("file://" + orderPage(failed_)));
    const auto check = tab.eval(rectOf("tr.check.fail"));
    ASSERT_GT(view::number(check, "chars"), 0.0);
    EXPECT_LT(view::number(check, "top"), view::number(check, "height"));
    // The failing order's strip is open; the passing order's is folded.
    EXPECT_EQ(tab.text("document.getElementById('frames').open"), "true");
    ASSERT_TRUE(tab.open("file://" + orderPage(passed_)));
    EXPECT_EQ(tab.text("document.getElementById('frames').open"), "false");
  }
}

// At either width: the cards of a phone hide what the filter leaves out too.
TEST_F(ReportPages, TheIndexWorksWithTheKeys) {
  for (const int width : {1280, 390}) {
    SCOPED_TRACE(width);
    Tab tab(width, 800);
    ASSERT_TRUE(tab.ok());
    ASSERT_TRUE(tab.open("file://" + index()));
    const std::string shown =
        "[...document.querySelectorAll('tr.order-row')].filter(r=>r.getClientRects().length>0).map(r=>r.id).join()";
    EXPECT_EQ(tab.text(shown), "order-" + failed_ + ",order-" + passed_);
    ASSERT_TRUE(tab.press("/", 191, "Slash"));
    EXPECT_EQ(tab.text("document.activeElement.id"), "order-search");
    EXPECT_EQ(tab.text("document.getElementById('order-search').value"), "");
    // Typing filters, the filter is in the hash, and Esc gives the keys back.
    ASSERT_TRUE(tab.type(passed_.substr(0, 4)));
    EXPECT_EQ(tab.text(shown), "order-" + passed_);
    EXPECT_THAT(tab.text("location.hash"), HasSubstr("q=" + passed_.substr(0, 4)));
    ASSERT_TRUE(tab.press("Escape", 27, "Escape"));
    EXPECT_NE(tab.text("document.activeElement.id"), "order-search");
    ASSERT_TRUE(tab.press("j", 74, "KeyJ"));
    EXPECT_EQ(tab.text("document.querySelector('tr.order-row.selected').id"), "order-" + passed_);
    EXPECT_THAT(tab.text("location.hash"), HasSubstr("sel=order-" + passed_));
    ASSERT_TRUE(tab.press("Enter", 13, "Enter"));
    EXPECT_TRUE(tab.waitFor("location.pathname.endsWith('/orders/" + passed_ + "/index.html')"))
        << tab.text("location.href");
  }
}

TEST_F(ReportPages, DeepLinksOpenWithTheirTargetInView) {
  struct Case {
    std::string name;
    std::string url;     // after file://
    std::string target;  // a selector
    std::string shown;   // the rows the index shows, "" on an order page
  };
  const Case cases[] = {
      {"the filter and selection in the index's hash", index() + "#verdict=passed&sel=order-" + passed_,
       "#order-" + passed_ + ".selected", "order-" + passed_},
      {"a failing check", orderPage(failed_) + "#check-visual.amounts", "tr.check.fail", ""},
      // Into the passing order's folds: its strip and its messages.
      {"a frame of a folded strip", orderPage(passed_) + "#frame-002-event-1-winInfo.png",
       "figure[id=\"frame-002-event-1-winInfo.png\"]", ""},
      {"a message of a folded table", orderPage(passed_) + "#message-0", "#message-0", ""},
  };
  Tab tab(390, 844);
  ASSERT_TRUE(tab.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tab.open("file://" + c.url));
    const auto at = tab.eval(rectOf(c.target));
    ASSERT_GT(view::number(at, "height"), 0.0)
        << "no " << c.target << " among " << tab.text("[...document.querySelectorAll('[id]')].map(e=>e.id).join()");
    EXPECT_GE(view::number(at, "bottom"), 0.0);
    EXPECT_LT(view::number(at, "top"), view::number(at, "height"));
    if (!c.shown.empty()) {
      EXPECT_EQ(tab.text("[...document.querySelectorAll('tr.order-row')].filter(r=>r.getClientRects().length>0).map(r=>"
                         "r.id).join()"),
                c.shown);
    }
  }
}

// The phases' labels as the browser draws them never overlap, at either width.
TEST_F(ReportPages, TimelineLabelsDoNotOverlap) {
  for (const int width : {1280, 390}) {
    SCOPED_TRACE(width);
    Tab tab(width, 800);
    ASSERT_TRUE(tab.ok());
    ASSERT_TRUE(tab.open("file://" + orderPage(failed_)));
    const auto laid = tab.eval(
        "(()=>{const r=[...document.querySelectorAll('svg.timeline g.phase text')].map(t=>t.getBoundingClientRect());"
        "const hit=[];for(let i=0;i<r.length;i++)for(let j=i+1;j<r.length;j++){const a=r[i],b=r[j];"
        "if(a.left<b.right&&b.left<a.right&&a.top<b.bottom&&b.top<a.bottom)hit.push(i+' '+j)}"
        "return {labels:r.length,overlaps:hit.join()}})()");
    EXPECT_GE(view::number(laid, "labels"), 4.0);
    EXPECT_EQ(view::text(laid, "overlaps"), "");
  }
}

}  // namespace
