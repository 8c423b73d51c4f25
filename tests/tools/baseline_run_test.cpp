// Approved baselines through the built lumivane-run, with the fixture game
// holding each result on screen: only a passing run is approved; the same
// build then passes; changed symbol art fails with a diff image and where it
// differs, shown in the report beside the approved image; a masked area is
// left out; an order with no approved baseline is reported as missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "lumivane/baseline/store.hpp"
#include "lumivane/report/json_view.hpp"
#include "lumivane/report/summary.hpp"
#include "platform/json_value.hpp"
#include "support/report_page_browser.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using lumivane::report::OrderOutcome;
using ::testing::HasSubstr;

void copyGame(const std::string& to, const std::string& css, bool tenfold = false) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy(std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/game", to, fs::copy_options::recursive);
  std::string page = toolstest::readFile(to + "/index.html");
  // Long enough for a frame to settle at each result even on a busy machine.
  // The tenfold game draws every win at ten times its amount (a digit string
  // with a zero appended), while its adapter still reports the right one.
  page.insert(page.find("<html") + 5, std::string(" data-fixture-ms=\"300\" data-fixture-hold-ms=\"700\"") +
                                          (tenfold ? " data-fixture-amounts=\"draws-other\"" : ""));
  toolstest::writeFile(to + "/index.html", page);
  std::ofstream(to + "/game.css", std::ios::app) << css;
}

class Batch {
 public:
  explicit Batch(std::int64_t payoutX100 = roundfixture::kPayoutX100) {
    dir_ = std::move(platform::TempDir::create(platform::tempDirectory(), "baseline-run-test-").value());
    toolstest::writeFile(root() + "/book.json", roundfixture::bookText(3, roundfixture::kBookId, payoutX100));
    copyGame(root() + "/steady/frontend", "");
    copyGame(root() + "/hidden/frontend", "\n* { visibility: hidden !important; }\n");
    copyGame(root() + "/changed/frontend", "\n.cell { color: #e0204a !important; }\n");
    copyGame(root() + "/tenfold/frontend", "", true);
    copyGame(root() + "/title/frontend", "\nh1 { color: #2a7fff !important; }\n");
    order("steady", "steady", false);
    order("hidden", "hidden", false);
    order("changed", "changed", false);
    order("tenfold", "tenfold", false);
    order("title", "title", false);
    order("steady", "phone", true);
    fs::create_directories(tmp());
  }

  const std::string& root() const { return dir_.path(); }
  std::string baseline() const { return root() + "/baseline"; }
  std::string tmp() const { return root() + "/tmp"; }
  std::string work(const std::string& name) const { return path_.at(name); }

  // One lumivane-run over the named orders with the baseline; the outcomes by name.
  std::map<std::string, OrderOutcome> run(const std::string& report, const std::vector<std::string>& names,
                                          bool update) {
    std::vector<std::string> args{"--jobs", "2", "--report", root() + "/" + report, "--baseline", baseline()};
    if (update) args.push_back("--update-baseline");
    for (const auto& n : names) args.push_back(work(n));
    const auto r = toolstest::runTool("lumivane-run", args, root());
    std::map<std::string, OrderOutcome> by;
    auto summary = lumivane::report::readSummary(toolstest::readFile(root() + "/" + report + "/summary.json"));
    EXPECT_TRUE(summary.has_value()) << r.err;
    if (summary) {
      for (auto& o : summary->orders) by[o.name] = std::move(o);
    }
    return by;
  }

 private:
  void order(const std::string& game, const std::string& name, bool phone) {
    lumivane::workorder::Request req;
    req.frontendDir = root() + "/" + game + "/frontend";
    req.entry = "index.html";
    req.bookPath = root() + "/book.json";
    req.scenario.inputs = roundfixture::sampleInputs();
    req.scenario.selection = roundfixture::sampleSelection();
    req.scenario.profile = roundfixture::sampleProfile();
    req.scenario.profile.actions = std::vector<std::string>{};
    if (phone) {
      req.scenario.profile.name = "phone";
      req.scenario.profile.width = 390;
      req.scenario.profile.height = 844;
    }
    req.timeoutMs = 60000;
    auto built = lumivane::workorder::buildWork(req);
    if (!built) throw std::runtime_error(built.error().text());
    const std::string path = root() + "/" + game + "/" + name + ".json";
    if (auto w = lumivane::workorder::writeWork(path, built->work); !w) throw std::runtime_error(w.error().text());
    path_[name] = path;
  }

  platform::TempDir dir_;
  std::map<std::string, std::string> path_;
};

std::string differencesOf(const OrderOutcome& o) {
  std::string out;
  for (const auto& d : o.differences) out += d.check + ": " + d.text + "\n";
  return out;
}

bool failsBaseline(const OrderOutcome& o) {
  return std::find(o.failing.begin(), o.failing.end(), "visual.baseline") != o.failing.end();
}

TEST(BaselineRun, ApprovedComparedChangedMaskedAndMissing) {
  Batch batch;
  toolstest::ScopedTmpdir privateTmp(batch.tmp());

  // Approving: a failing run is never approved, a passing one is.
  auto refused = batch.run("refused", {"hidden"}, true);
  EXPECT_EQ(refused["hidden"].verdict, "failed");
  EXPECT_THAT(differencesOf(refused["hidden"]), HasSubstr("not approved, since the run did not pass"));
  EXPECT_FALSE(fs::exists(batch.baseline() + "/baseline.json"));
  auto approved = batch.run("approve", {"steady"}, true);
  EXPECT_EQ(approved["steady"].verdict, "passed") << differencesOf(approved["steady"]);
  auto manifest = lumivane::baseline::loadManifest(batch.baseline());
  ASSERT_TRUE(manifest.has_value());
  ASSERT_EQ(manifest->entries.size(), 1u);
  EXPECT_EQ(manifest->entries[0].key.profile.name, "desktop");

  // The same build again passes; another build with changed symbol art fails,
  // saying where; an order with no approved baseline is missing, not passed.
  auto compared = batch.run("compare", {"steady", "changed", "phone"}, false);
  EXPECT_EQ(compared["steady"].verdict, "passed") << differencesOf(compared["steady"]);
  EXPECT_TRUE(failsBaseline(compared["changed"])) << differencesOf(compared["changed"]);
  EXPECT_THAT(differencesOf(compared["changed"]), HasSubstr("final.png: "));
  EXPECT_THAT(differencesOf(compared["changed"]), HasSubstr(" pixels differ within x "));
  const std::string changedDir = batch.root() + "/compare/orders/changed";
  bool diffImage = false;
  for (const auto& e : fs::directory_iterator(changedDir + "/baseline-diff"))
    diffImage |= e.path().extension() == ".png";
  EXPECT_TRUE(diffImage);
  const std::string changedPage = toolstest::readFile(changedDir + "/index.html");
  EXPECT_THAT(changedPage, HasSubstr("<div class=\"compare\"><figure class=\"approved\"><a href=\"baseline-approved/"));
  EXPECT_THAT(changedPage, HasSubstr("<strong class=\"mark\">differs</strong>: "));
  EXPECT_TRUE(failsBaseline(compared["phone"]));
  EXPECT_THAT(differencesOf(compared["phone"]), HasSubstr("no approved baseline for game "));

  // A mask over the whole screen leaves nothing to differ. An approval made
  // with another browser build is said, not failed.
  EXPECT_THAT(manifest->entries[0].runtime, HasSubstr("Chrome"));
  manifest->entries[0].runtime = "OtherBrowser/1.0";
  manifest->entries[0].masks.push_back({0, 0, 1280, 720});
  ASSERT_TRUE(
      platform::writeFilePrivate(batch.baseline() + "/baseline.json", lumivane::baseline::writeManifest(*manifest))
          .has_value());
  auto masked = batch.run("masked", {"changed"}, false);
  EXPECT_EQ(masked["changed"].verdict, "passed") << differencesOf(masked["changed"]);
  EXPECT_THAT(toolstest::readFile(batch.root() + "/masked/orders/changed/verdict.json"),
              HasSubstr("Approved with OtherBrowser/1.0; this run's browser is "));

  EXPECT_TRUE(fs::is_empty(batch.tmp())) << "the runs left something in the temp dir";
}

// A win of 0.80 drawn as 8.00 moves the same glyphs about: on the desktop's
// final frame fewer pixels differ than the share allows, but they sit
// together as characters do, so the approval still fails, naming the frames.
TEST(BaselineRun, AnAmountShownTenTimesOverFailsThoughFewPixelsDiffer) {
  Batch batch(80);
  toolstest::ScopedTmpdir privateTmp(batch.tmp());
  auto approved = batch.run("approve", {"steady"}, true);
  ASSERT_EQ(approved["steady"].verdict, "passed") << differencesOf(approved["steady"]);

  auto compared = batch.run("compare", {"tenfold"}, false);
  const std::string said = differencesOf(compared["tenfold"]);
  EXPECT_EQ(compared["tenfold"].verdict, "failed") << said;
  EXPECT_TRUE(failsBaseline(compared["tenfold"])) << said;
  EXPECT_THAT(said, HasSubstr("-event-2-finalWin.png: "));
  EXPECT_THAT(said, ::testing::ContainsRegex("[0-9]+-final.png: [0-9]+ pixels differ within x [0-9]+, y [0-9]+, "
                                             "[0-9]+x[0-9]+; [0-9]+ of them in one region of [0-9]+x[0-9]+ at "
                                             "[0-9]+,[0-9]+, dense enough to be a changed character"));

  EXPECT_TRUE(fs::is_empty(batch.tmp())) << "the runs left something in the temp dir";
}

// The page's layout as the real browser gives it: the lead and the frame it
// links to, the frame's mark, where the check links, the three images'
// boxes and the overlay the script adds, its slider moved to a quarter.
constexpr const char* kReviewLayout = R"js((()=>{
const lead=document.getElementById('first-failure'),link=lead.querySelector('a');
const frame=document.getElementById(decodeURIComponent(link.getAttribute('href').slice(1)));
const check=document.getElementById('check-visual.baseline').querySelector('p.frame-links a');
const sides=[...frame.querySelectorAll('.compare>figure')].map(f=>{const r=f.querySelector('img').getBoundingClientRect();
return {left:r.left,right:r.right,top:r.top,bottom:r.bottom,width:r.width}});
const slider=frame.querySelector('.compare-overlay input[type=range]');
if(slider){slider.value='25';slider.dispatchEvent(new Event('input'));}
return {lead:lead.textContent,frame:frame.id,mark:frame.querySelector('.mark').textContent,
check:check.getAttribute('href'),sides,viewport:document.documentElement.clientWidth,
clip:slider?frame.querySelector('.compare-overlay img.over').style.clipPath:''}})())js";

std::vector<double> sideEdges(const platform::json::Value& layout, std::string_view edge) {
  std::vector<double> out;
  for (const auto& s : lumivane::report::jsonview::array(layout, "sides")) {
    out.push_back(lumivane::report::jsonview::number(s, edge));
  }
  return out;
}

// A title drawn in another colour against the approved build: its order
// page opens with the differing frame, which the baseline check's row also
// links to; that frame is marked, and at a desktop's width its approved,
// this run's and diff images lie on one row, one above the other on a
// phone, with this run laid over the approved image under one slider.
TEST(BaselineRun, AChangedTitleIsReviewedOnItsMarkedFrameSideBySide) {
  Batch batch;
  toolstest::ScopedTmpdir privateTmp(batch.tmp());
  auto approved = batch.run("approve", {"steady"}, true);
  ASSERT_EQ(approved["steady"].verdict, "passed") << differencesOf(approved["steady"]);
  auto compared = batch.run("compare", {"title"}, false);
  ASSERT_TRUE(failsBaseline(compared["title"])) << differencesOf(compared["title"]);
  ASSERT_FALSE(compared["title"].changes.empty());
  const std::string page = batch.root() + "/compare/orders/" + compared["title"].name + "/index.html";

  namespace view = lumivane::report::jsonview;
  const std::string desktop = reportpage::evaluateOnPage(page, kReviewLayout, 1280, 900);
  auto laid = platform::json::parseValueTree(desktop);
  ASSERT_TRUE(laid.has_value()) << desktop;
  const std::string frame = view::text(*laid, "frame");
  ASSERT_TRUE(frame.starts_with("frame-")) << desktop;
  const std::string name = frame.substr(6);
  EXPECT_TRUE(view::text(*laid, "lead").starts_with(name + ": ")) << desktop;
  EXPECT_THAT(view::text(*laid, "lead"), HasSubstr(" pixels differ within x "));
  EXPECT_EQ(view::text(*laid, "mark"), "differs");
  EXPECT_EQ(view::text(*laid, "check"), "#" + frame);
  // One row: the same top, left to right without overlapping, within the page.
  const auto tops = sideEdges(*laid, "top"), lefts = sideEdges(*laid, "left"), rights = sideEdges(*laid, "right");
  ASSERT_EQ(tops.size(), 3u) << desktop;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(tops[i], tops[0], 1.0);
    EXPECT_GT(sideEdges(*laid, "width")[i], 200.0);
    if (i > 0) EXPECT_LE(rights[i - 1], lefts[i]);
  }
  EXPECT_LE(rights[2], view::number(*laid, "viewport"));
  EXPECT_EQ(view::text(*laid, "clip"), "inset(0px 75% 0px 0px)");

  // On a phone the three stand one above the other, each within the screen.
  const std::string phone = reportpage::evaluateOnPage(page, kReviewLayout, 390, 844);
  auto narrow = platform::json::parseValueTree(phone);
  ASSERT_TRUE(narrow.has_value()) << phone;
  const auto bottoms = sideEdges(*narrow, "bottom"), phoneTops = sideEdges(*narrow, "top");
  ASSERT_EQ(bottoms.size(), 3u) << phone;
  for (std::size_t i = 1; i < 3; ++i) EXPECT_LE(bottoms[i - 1], phoneTops[i]) << phone;
  for (const double right : sideEdges(*narrow, "right")) EXPECT_LE(right, view::number(*narrow, "viewport")) << phone;

  EXPECT_TRUE(fs::is_empty(batch.tmp())) << "the runs left something in the temp dir";
}

}  // namespace
