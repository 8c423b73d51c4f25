// A differing frame on its order's page: approved, this run and the diff
// in one row, each linking to the full image; the frame marked in words,
// its caption saying what differs and which change it is, linked to the
// change on the index; the visual.baseline check's row linking to the
// frame; the slider's script only on a page that has something to compare.
#include "lumivane/report/frame_compare.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/report/order_page.hpp"
#include "report_cases.hpp"
#include "support/own_script.hpp"

namespace {

using namespace lumivane::report;
using namespace reportcases;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kChange = "3f2a9c01d4e5b6a7";
constexpr const char* kSummary = "637 pixels differ within x 91, y 19, 340x34";

// 002 matched, 003 differs with its images kept, 004 was drawn at another size.
std::vector<FilmFrame> strip() {
  FilmFrame same{"002-event-1-winInfo.png", "frames/002-event-1-winInfo.png"};
  same.compared = "exactly";
  FilmFrame changed{"003-final #1.png", "frames/003-final%20%231.png", "baseline-approved/003-final%20%231.png",
                    "baseline-diff/003-final%20%231.png"};
  changed.compared = "differs";
  changed.change = kChange;
  changed.changeSummary = kSummary;
  FilmFrame resized{"004-final.png", "frames/004-final.png"};
  resized.compared = "differs";
  resized.change = "00aa";
  resized.changeSummary = "its size differs from the approved image's";
  return {same, changed, resized};
}

std::string between(const std::string& html, const std::string& from, const std::string& to) {
  const auto at = html.find(from);
  if (at == std::string::npos) return "";
  return html.substr(at, html.find(to, at) - at);
}

TEST(FrameCompare, ThreeImagesInOneRowMarkedCaptionedAndLinked) {
  auto o = outcome("changed", kFailed);
  o.failing = {"visual.baseline"};
  o.differences = {{"visual.baseline", std::string("003-final #1.png: ") + kSummary}};
  const std::string verdict = R"({"schema":1,"checks":[{"id":"browser.events","status":"pass","detail":"d"},)"
                              R"({"id":"visual.baseline","status":"fail","detail":"d"}],"passed":false})";
  OrderFiles files{kTrace, verdict, "", "screenshot.png", strip()};
  const std::string page = renderOrderPage(o, files);

  const std::string figure = between(page, "<figure class=\"differs\" id=\"frame-003-final #1.png\">", "</figure>\n");
  ASSERT_FALSE(figure.empty()) << page;
  // Approved, this run and the diff, in that order, each linking to itself.
  const std::string row = between(figure, "<div class=\"compare\">", "</div><figcaption>");
  const std::vector<std::pair<std::string, std::string>> sides = {
      {"approved", "baseline-approved/003-final%20%231.png"},
      {"run", "frames/003-final%20%231.png"},
      {"diff", "baseline-diff/003-final%20%231.png"}};
  std::size_t last = 0;
  for (const auto& [kind, href] : sides) {
    SCOPED_TRACE(kind);
    const auto at = row.find("<figure class=\"" + kind + "\"><a href=\"" + href + "\"><img src=\"" + href + "\"");
    ASSERT_NE(at, std::string::npos) << row;
    EXPECT_GE(at, last);
    last = at;
  }
  EXPECT_EQ(count(row, "<img "), 3u);
  // Marked in a word; what differs and by how much; its change linked to the index.
  EXPECT_THAT(figure, HasSubstr(std::string("<figcaption><strong class=\"mark\">differs</strong>: ") + kSummary +
                                "; change <a href=\"../../index.html#change-" + kChange + "\" title=\"" + kChange +
                                "\"><code>3f2a9c01\u2026</code></a> &middot; "));
  // Drawn at another size, a frame has no diff to show, and is marked all the same.
  EXPECT_THAT(page,
              HasSubstr("<figure class=\"differs\" id=\"frame-004-final.png\"><a href=\"frames/004-final.png\">"));
  EXPECT_THAT(page,
              HasSubstr("<strong class=\"mark\">differs</strong>: its size differs from the approved image&#39;s"));
  EXPECT_THAT(page, HasSubstr("<figure id=\"frame-002-event-1-winInfo.png\">"));

  // The check's row links to its first differing frame and to the change.
  const std::string check = between(page, "<tr class=\"check fail\" id=\"check-visual.baseline\">", "</tr>");
  EXPECT_THAT(check, HasSubstr("First differing frame: <a href=\"#frame-003-final%20%231.png\">003-final #1.png</a>"));
  EXPECT_THAT(check, HasSubstr(std::string("<a href=\"../../index.html#change-") + kChange + "\"><code>" + kChange));
  // The page leads with that frame, linked.
  EXPECT_THAT(page, HasSubstr(std::string("<p class=\"lead\" id=\"first-failure\">003-final #1.png: ") + kSummary +
                              " <a href=\"#frame-003-final%20%231.png\">see the frame</a></p>"));
  // The slider's script, once, after the frames it works on (beside the
  // script every page carries).
  const std::string own = reporttest::withoutOwnScript(page);
  EXPECT_EQ(count(own, "<script>"), 1u);
  EXPECT_LT(own.find("id=\"frame-004-final.png\""), own.find("<script>"));

  // A further outcome's page lies one folder deeper.
  files.reportIndex = "../../../index.html";
  EXPECT_THAT(renderOrderPage(o, files), HasSubstr("<a href=\"../../../index.html#change-"));
  // Without a frame to compare, no script.
  files.frames = {strip()[0]};
  EXPECT_THAT(reporttest::withoutOwnScript(renderOrderPage(o, files)), Not(HasSubstr("<script")));
}

}  // namespace
