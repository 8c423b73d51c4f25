// visual.amounts through lumivane-run in the real browser, no baseline: both
// fixture games (the DOM one, whose meter the layout reads, and the engine
// one, whose WebGL meter is read from the frame's pixels against text the
// browser renders in its web font, and whose final total is read against
// text drawn with its bitmap font), on a desktop and a phone, in German with
// euros and in US English with dollars. The correct game passes with every
// amount it declares judged; a game that shows every win at ten times fails,
// and so does one that declares the right text but draws another, each
// naming the frame, what the book says and what the page declared or showed.
// A meter declared with no font is read by OCR.
// The tenfold build's order page leads with the sentence and outlines the
// box on its frame, where the real browser lays the outline over the amount.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "lumivane/report/json_view.hpp"
#include "lumivane/report/markup.hpp"
#include "lumivane/report/summary.hpp"
#include "lumivane/verdict/order_verdict.hpp"
#include "platform/json_value.hpp"
#include "support/fixture_game_order.hpp"
#include "support/report_page_browser.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
namespace view = lumivane::report::jsonview;
using ::testing::HasSubstr;

// A reveal, a line win of 0.80 stakes and the round's final win of the same.
constexpr const char* kBook =
    R"({"id":7,"payoutMultiplier":80,"events":[{"index":0,"type":"reveal","board":[1,2]},)"
    R"({"index":1,"type":"winInfo","totalWin":80},{"index":2,"type":"finalWin","amount":80}]})";

// A copy of the engine game's build with `settings` of its settings.json on
// (none for the build as shipped), `from` replaced by `to` in its bundle,
// and a work order for it.
std::string engineOrder(const std::string& root, const std::string& name, const std::vector<std::string>& settings,
                        const releaseqa::Profile& profile, const std::string& from = "", const std::string& to = "") {
  const std::string dir = root + "/" + name;
  fs::create_directories(dir);
  fs::copy(std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/engine-game/dist", dir + "/frontend",
           fs::copy_options::recursive);
  for (const auto& setting : settings) {
    const std::string file = dir + "/frontend/settings.json";
    std::string text = toolstest::readFile(file);
    const std::string off = "\"" + setting + "\": false";
    const auto at = text.find(off);
    if (at == std::string::npos) throw std::runtime_error("settings.json has no " + off);
    text.replace(at, off.size(), "\"" + setting + "\": true");
    toolstest::writeFile(file, text);
  }
  for (const auto& f : fs::directory_iterator(dir + "/frontend/js")) {
    if (from.empty() || f.path().extension() != ".js") continue;
    std::string text = toolstest::readFile(f.path().string());
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("the bundle has no " + from);
    text.replace(at, from.size(), to);
    toolstest::writeFile(f.path().string(), text);
  }
  toolstest::writeFile(dir + "/book.json", kBook);
  lumivane::workorder::Request req;
  req.frontendDir = dir + "/frontend";
  req.entry = "index.html";
  req.bookPath = dir + "/book.json";
  req.scenario.inputs = roundfixture::sampleInputs();
  req.scenario.selection = roundfixture::sampleSelection(7);
  req.scenario.profile = profile;
  req.timeoutMs = 60000;
  auto built = lumivane::workorder::buildWork(req);
  if (!built) throw std::runtime_error(built.error().text());
  const std::string path = dir + "/work.json";
  if (auto w = lumivane::workorder::writeWork(path, built->work); !w) throw std::runtime_error(w.error().text());
  return path;
}

const json::Value* check(const json::Value& verdict, std::string_view id) {
  for (const auto& c : view::array(verdict, "checks")) {
    if (view::text(c, "id") == id) return &c;
  }
  return nullptr;
}

struct Profile {
  releaseqa::Profile profile;
  std::string win;  // 0.80 stakes as the profile shows it
  std::string tenTimes;
};

const std::string kEuro = "\xC2\xA0\xE2\x82\xAC";
const Profile kProfiles[] = {
    {{"desktop-de", 1280, 720, "EUR", "de", false, std::vector<std::string>{}}, "0,80" + kEuro, "8,00" + kEuro},
    {{"phone-de", 390, 844, "EUR", "de", false, std::vector<std::string>{}}, "0,80" + kEuro, "8,00" + kEuro},
    {{"desktop-us", 1280, 720, "USD", "en-US", false, std::vector<std::string>{}}, "$0.80", "$8.00"},
    {{"phone-us", 390, 844, "USD", "en-US", false, std::vector<std::string>{}}, "$0.80", "$8.00"},
};

struct Case {
  std::string mode;  // "", "ten-times" or "draws-other"
  std::string verdict;
  // In a difference of the check, with {win} and {ten} for the profile's
  // texts and * for the box's place, which depends on the layout.
  std::string says;
  // What the final frame's differences say of the payout: the engine game
  // shows it twice there, on its meter and on its bitmap-font total.
  std::string finalSays;
};
const Case kCases[] = {
    {"", "passed", "", ""},
    {"ten-times", "failed", "002-event-1-winInfo: the page declares {ten}; the book's /events/1/totalWin is {win}",
     "004-final: the page declares {ten}; the book's /payoutMultiplier is {win}"},
    {"draws-other", "failed", "002-event-1-winInfo: the box at * shows {ten}; the book's /events/1/totalWin is {win}",
     "004-final: the box at * shows {ten}; the book's /payoutMultiplier is {win}"},
};

// `says` with the profile's texts in place of {win} and {ten}.
std::string withTexts(std::string says, const Profile& p) {
  for (const auto& [key, value] :
       {std::pair{std::string("{win}"), p.win}, std::pair{std::string("{ten}"), p.tenTimes}}) {
    for (auto at = says.find(key); at != std::string::npos; at = says.find(key)) says.replace(at, key.size(), value);
  }
  return says;
}

// How many of `o`'s differences of visual.amounts say `says` (* any box).
std::size_t saying(const lumivane::report::OrderOutcome& o, const std::string& says) {
  const auto star = says.find('*');
  const std::string head = says.substr(0, star);
  const std::string tail = star == std::string::npos ? "" : says.substr(star + 1);
  std::size_t n = 0;
  for (const auto& d : o.differences) {
    n += d.check == "visual.amounts" && d.text.starts_with(head) && d.text.find(tail) != std::string::npos ? 1 : 0;
  }
  return n;
}

enum class Game { Dom, Engine };

// Every profile and case of `game` in one lumivane-run, each order judged
// as its case says.
void runsAsTheCasesSay(Game game) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "amounts-run-test-").value();
  std::vector<std::string> works;
  std::vector<std::pair<const Profile*, const Case*>> order;
  for (const auto& p : kProfiles) {
    for (const auto& c : kCases) {
      const std::string name = p.profile.name + "-" + (c.mode.empty() ? "correct" : c.mode);
      if (game == Game::Dom) {
        const toolstest::FixtureGameOrder o(dir.path(), name, "index.html",
                                            c.mode.empty() ? nullptr : toolstest::amountsMode(c.mode),
                                            {.bookId = 7, .profile = p.profile, .book = kBook});
        works.push_back(o.work());
      } else {
        std::vector<std::string> settings;
        if (c.mode == "ten-times") settings.push_back("showWinsTenTimes");
        if (c.mode == "draws-other") settings.push_back("drawOtherWinThanDeclared");
        works.push_back(engineOrder(dir.path(), name, settings, p.profile));
      }
      order.emplace_back(&p, &c);
    }
  }
  const std::string report = dir.path() + "/report";
  std::vector<std::string> args{"--jobs", "3", "--report", report};
  args.insert(args.end(), works.begin(), works.end());
  const auto r = toolstest::runTool("lumivane-run", args, dir.path());
  auto summary = lumivane::report::readSummary(toolstest::readFile(report + "/summary.json"));
  ASSERT_TRUE(summary.has_value()) << r.err;
  ASSERT_EQ(summary->orders.size(), works.size());
  // The failures reach the JUnit file as every other check's do.
  EXPECT_THAT(toolstest::readFile(report + "/junit.xml"), HasSubstr("visual.amounts"));
  for (std::size_t i = 0; i < works.size(); ++i) {
    const auto& [p, c] = order[i];
    const auto& o = summary->orders[i];
    SCOPED_TRACE(p->profile.name + " " + c->mode);
    auto verdict = json::parseValueTree(toolstest::readFile(report + "/orders/" + o.name + "/verdict.json"));
    ASSERT_TRUE(verdict.has_value());
    const json::Value* amounts = check(*verdict, "visual.amounts");
    ASSERT_NE(amounts, nullptr);
    std::string differences;
    for (const auto& d : o.differences) differences += d.check + ": " + d.text + "\n";
    EXPECT_EQ(o.verdict, c->verdict) << differences;
    if (c->says.empty()) {
      EXPECT_EQ(view::text(*amounts, "status"), "pass") << differences;
      // The line win, the final win and the payout on the final frame; the
      // engine game's payout on its bitmap-font total too.
      const std::string judged = game == Game::Dom ? "3" : "4";
      EXPECT_THAT(view::text(*amounts, "detail"),
                  HasSubstr(judged + " amounts on screen judged against the book, 0 not"));
      for (const auto& d : o.differences) EXPECT_NE(d.check, "visual.amounts") << d.text;
      continue;
    }
    const std::string says = withTexts(c->says, *p);
    EXPECT_EQ(view::text(*amounts, "status"), "fail");
    EXPECT_GE(saying(o, says), 1U) << "wanted: " << says << "\n" << differences;
    if (game == Game::Engine) {
      const std::string finalSays = withTexts(c->finalSays, *p);
      EXPECT_EQ(saying(o, finalSays), 2U) << "wanted twice: " << finalSays << "\n" << differences;
    }
  }
}

TEST(AmountsRun, TheDomGamesAmountsOnScreenWithoutABaseline) { runsAsTheCasesSay(Game::Dom); }

TEST(AmountsRun, TheEngineGamesDrawnAmountsReadFromItsFramesWithoutABaseline) { runsAsTheCasesSay(Game::Engine); }

// The candidates are rendered in the page's own web font from the worker's
// script world, or drawn with the bitmap font the page names in its
// front-end (the shipped build's amounts are judged above); a declaration
// that names another font, or none the canvas takes, a bitmap font outside
// the front-end or missing, or a box that is not one, leaves its amounts
// not judged, with the reason, and the order passes.
TEST(AmountsRun, DrawnAmountsItCannotReadAreNotJudged) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "amounts-run-test-").value();
  struct Case {
    std::string name;
    std::string from, to;  // in the bundle
    std::string counts;    // judged and not judged
    std::string frame;     // the frame named with the reason
    std::string says;
  };
  const std::string meterRead = "1 amounts on screen judged against the book, 3 not judged";
  const std::string totalRead = "3 amounts on screen judged against the book, 1 not judged";
  const std::string atlas = "dataset.amountAtlas=";
  const Case cases[] = {
      {"another-font", "`30px Bungee`", "`30px serif`", meterRead, "002-event-1-winInfo: the box at ",
       "was not read: no candidate is clearly shown: the best, "},
      {"malformed-font", "`30px Bungee`", "`thirty Bungee`", meterRead, "002-event-1-winInfo: the box at ",
       "was not read: the font thirty Bungee is malformed"},
      // Both marks draw their box the same way.
      {"malformed-box", "100).join(`,`)", "100).join(`;`)", "0 amounts on screen judged against the book, 4 not judged",
       "004-final: the box at ", "was not read: the declared box is not x,y,width,height in CSS px"},
      {"atlas-outside", atlas, atlas + "`../frontend/assets/fonts/total-win.fnt`,", totalRead, "004-final: the box at ",
       "was not read: the bitmap font ../frontend/assets/fonts/total-win.fnt is not used: "},
      {"atlas-missing", atlas, atlas + "`assets/fonts/none.fnt`,", totalRead, "004-final: the box at ",
       "was not read: the bitmap font assets/fonts/none.fnt is not used: "},
  };
  std::vector<std::string> args{"--jobs", "3", "--report", dir.path() + "/report"};
  for (const auto& c : cases) args.push_back(engineOrder(dir.path(), c.name, {}, kProfiles[0].profile, c.from, c.to));
  const auto r = toolstest::runTool("lumivane-run", args, dir.path());
  auto summary = lumivane::report::readSummary(toolstest::readFile(dir.path() + "/report/summary.json"));
  ASSERT_TRUE(summary.has_value()) << r.err;
  ASSERT_EQ(summary->orders.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto& o = summary->orders[i];
    auto verdict = json::parseValueTree(toolstest::readFile(dir.path() + "/report/orders/" + o.name + "/verdict.json"));
    ASSERT_TRUE(verdict.has_value());
    const json::Value* amounts = check(*verdict, "visual.amounts");
    ASSERT_NE(amounts, nullptr);
    EXPECT_EQ(o.verdict, "passed") << o.error;
    EXPECT_EQ(view::text(*amounts, "status"), "pass");
    const std::string detail = view::text(*amounts, "detail");
    EXPECT_THAT(detail, HasSubstr(cases[i].counts));
    EXPECT_THAT(detail, HasSubstr(cases[i].frame));
    EXPECT_THAT(detail, HasSubstr(cases[i].says));
  }
}

// A meter declared with no font is read by OCR, and judged only when OCR
// reads exactly one candidate and is sure of it: the outlined 30 px meter
// is judged on the desktop in German, and a build drawing ten times the
// declared win fails on it; on the phone OCR reads the right text but is
// not sure of it, so the meter is not judged there, saying what was read.
// The bitmap-font total is judged beside it throughout.
TEST(AmountsRun, AMeterDeclaredWithNoFontIsReadByOcrThroughTheCandidates) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "amounts-run-test-").value();
  struct Case {
    std::string name;
    const Profile* profile;
    std::vector<std::string> settings;
    std::string verdict;
    std::string says;  // in the check's detail or a difference
  };
  const Case cases[] = {
      {"desktop",
       &kProfiles[0],
       {"declareMeterWithoutFont"},
       "passed",
       "4 amounts on screen judged against the book, 0 not judged"},
      {"desktop-draws-other",
       &kProfiles[0],
       {"declareMeterWithoutFont", "drawOtherWinThanDeclared"},
       "failed",
       "002-event-1-winInfo: the box at * shows {ten}; the book's /events/1/totalWin is {win}"},
      {"phone",
       &kProfiles[1],
       {"declareMeterWithoutFont"},
       "passed",
       "1 amounts on screen judged against the book, 3 not judged; 002-event-1-winInfo: the box at * for "
       "/events/1/totalWin was not read: OCR read \""},
  };
  std::vector<std::string> args{"--jobs", "3", "--report", dir.path() + "/report"};
  for (const auto& c : cases) args.push_back(engineOrder(dir.path(), c.name, c.settings, c.profile->profile));
  const auto r = toolstest::runTool("lumivane-run", args, dir.path());
  auto summary = lumivane::report::readSummary(toolstest::readFile(dir.path() + "/report/summary.json"));
  ASSERT_TRUE(summary.has_value()) << r.err;
  ASSERT_EQ(summary->orders.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto& o = summary->orders[i];
    auto verdict = json::parseValueTree(toolstest::readFile(dir.path() + "/report/orders/" + o.name + "/verdict.json"));
    ASSERT_TRUE(verdict.has_value());
    const json::Value* amounts = check(*verdict, "visual.amounts");
    ASSERT_NE(amounts, nullptr);
    std::string differences;
    for (const auto& d : o.differences) differences += d.check + ": " + d.text + "\n";
    EXPECT_EQ(o.verdict, c.verdict) << differences;
    const std::string says = withTexts(c.says, *c.profile);
    if (c.verdict == "failed") {
      EXPECT_GE(saying(o, says), 1U) << "wanted: " << says << "\n" << differences;
      continue;
    }
    const std::string detail = view::text(*amounts, "detail");
    const auto star = says.find('*');
    EXPECT_THAT(detail, HasSubstr(says.substr(0, star)));
    if (star != std::string::npos) EXPECT_THAT(detail, HasSubstr(says.substr(star + 1)));
  }
}

// "36.25%": a share of the frame as the report writes it.
std::string share(std::int64_t at, std::int64_t whole) {
  char out[16];
  std::snprintf(out, sizeof out, "%.2f%%", static_cast<double>(at) * 100.0 / static_cast<double>(whole));
  return out;
}

TEST(AmountsRun, TheTenfoldBuildsOrderPageLeadsWithTheAmountOutlinedOnItsFrame) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "amounts-page-test-").value();
  const toolstest::FixtureGameOrder game(
      dir.path(), "tenfold", "index.html", toolstest::amountsMode("ten-times"),
      {.bookId = 7, .profile = releaseqa::Profile{"desktop", 1280, 720, "EUR", "de", false, {}}, .book = kBook});
  const std::string report = dir.path() + "/report";
  const auto r = toolstest::runTool("lumivane-run", {"--report", report, game.work()}, dir.path());
  auto summary = lumivane::report::readSummary(toolstest::readFile(report + "/summary.json"));
  ASSERT_TRUE(summary.has_value()) << r.err;
  ASSERT_EQ(summary->orders.size(), 1u);
  const std::string orderDir = report + "/orders/" + summary->orders[0].name;
  auto verdict = lumivane::verdict::readVerdictIn(orderDir);
  ASSERT_TRUE(verdict.has_value()) << verdict.error().text();
  const lumivane::visual::AmountBox* box = nullptr;
  for (const auto& b : verdict->amounts) {
    if (box == nullptr && b.outcome == "differs") box = &b;
  }
  ASSERT_NE(box, nullptr) << toolstest::readFile(orderDir + "/verdict.json");
  EXPECT_EQ(box->frame, "002-event-1-winInfo.png");
  EXPECT_EQ(box->book, "0,80\xC2\xA0\xE2\x82\xAC");
  EXPECT_EQ(box->frameWidth, 1280);
  const std::string sentence = lumivane::report::escapeMarkup(box->why);
  EXPECT_THAT(sentence, HasSubstr("002-event-1-winInfo: the page declares 8,00"));

  // The sentence is the first thing under the order's heading, linking to
  // the frame; the index gives it as the order's "Why".
  const std::string page = toolstest::readFile(orderDir + "/index.html");
  const auto heading = page.find("</h2>\n");
  ASSERT_NE(heading, std::string::npos);
  EXPECT_TRUE(page.substr(heading + 6).starts_with("<p class=\"lead\" id=\"first-failure\">" + sentence))
      << page.substr(heading, 600);
  EXPECT_THAT(page, HasSubstr("<a href=\"#frame-002-event-1-winInfo.png\">see the frame</a>"));
  EXPECT_THAT(toolstest::readFile(report + "/index.html"), HasSubstr("<td class=\"why\">" + sentence));
  // Its frame has the outline, placed in shares of the frame.
  const auto figure = page.find("<figure id=\"frame-002-event-1-winInfo.png\">");
  ASSERT_NE(figure, std::string::npos);
  const std::string place = "left:" + share(box->x, 1280) + ";top:" + share(box->y, 720) +
                            ";width:" + share(box->width, 1280) + ";height:" + share(box->height, 720);
  const auto outline = page.find("<span class=\"amount-box differs", figure);
  ASSERT_NE(outline, std::string::npos);
  EXPECT_LT(outline, page.find("</figure>", figure));
  EXPECT_THAT(page.substr(outline, 200), HasSubstr("style=\"" + place + "\""));

  // Laid out by the browser, the outline covers the box on the frame as
  // shown (within a pixel of the page), and the lead is on the first screen.
  const std::string facts = reportpage::evaluateOnPage(
      orderDir + "/index.html",
      "(()=>{const f=document.getElementById('frame-002-event-1-winInfo.png');"
      "const i=f.querySelector('img').getBoundingClientRect(),"
      "b=f.querySelector('.amount-box.differs').getBoundingClientRect();"
      "return {x:(b.left-i.left)*1280/i.width,y:(b.top-i.top)*720/i.height,w:b.width*1280/i.width,"
      "h:b.height*720/i.height,label:f.querySelector('.amount-box.differs .amount-label').textContent,"
      "lead:document.getElementById('first-failure').getBoundingClientRect().bottom}})()");
  auto laid = json::parseValueTree(facts);
  ASSERT_TRUE(laid.has_value()) << facts;
  const double scale = 1280.0 / 400.0;  // the strip shows a desktop frame 400 px wide
  EXPECT_NEAR(view::number(*laid, "x"), static_cast<double>(box->x), scale);
  EXPECT_NEAR(view::number(*laid, "y"), static_cast<double>(box->y), scale);
  EXPECT_NEAR(view::number(*laid, "w"), static_cast<double>(box->width), scale);
  EXPECT_NEAR(view::number(*laid, "h"), static_cast<double>(box->height), scale);
  // The page declares what it draws, so the label need not say it apart.
  EXPECT_EQ(box->declared, box->shown);
  EXPECT_EQ(view::text(*laid, "label"), "differs: book 0,80\xC2\xA0\xE2\x82\xAC \u00b7 screen " + box->shown);
  EXPECT_LT(view::number(*laid, "lead"), 900.0);
}

}  // namespace
