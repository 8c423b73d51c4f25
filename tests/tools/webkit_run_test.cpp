// lumivane-run --engine webkit over the fixture game, with the page in
// WebKitGTK behind the origin as its only proxy: the game passes on the
// desktop and on a 390x844 phone with every event judged and its frames
// kept at the view's size; its console and a request off the origin fail
// it as in Chromium; a page whose
// adapter presents a wrong event fails naming it; a page stuck in a loop
// is ended with its cause before its budget runs out. Nothing of any run
// is left behind. And the engine choices lumivane-run refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "lumivane/report/json_view.hpp"
#include "lumivane/report/summary.hpp"
#include "lumivane/verdict/run_record.hpp"
#include "platform/json_value.hpp"
#include "support/fixture_game_order.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
namespace view = lumivane::report::jsonview;
using lumivane::report::OrderOutcome;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::size_t kEvents = 8;

struct Case {
  std::string name;
  std::string entry;
  std::function<void(const std::string&)> edit;
  releaseqa::Profile profile;
  std::int64_t timeoutMs;
  std::function<void(const OrderOutcome&, const std::string& orderDir)> expect;
};

json::Value parsed(const std::string& path) {
  auto v = json::parseValueTree(toolstest::readFile(path));
  return v ? std::move(*v) : json::Value();
}

// A side of a PNG from its header (IHDR: width at 16, height at 20).
std::int64_t pngSide(const std::string& png, std::size_t at) {
  std::int64_t v = 0;
  for (std::size_t i = at; i < at + 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[i]);
  return v;
}

void passesWithEveryEventJudged(const OrderOutcome& o, const std::string& dir, std::int64_t width,
                                std::int64_t height) {
  EXPECT_EQ(o.verdict, "passed") << o.error;
  const json::Value result = parsed(dir + "/result.json");
  EXPECT_THAT(view::text(result, "runtime"), StartsWith("WebKit (Linux) 2."));
  EXPECT_EQ(view::array(result, "events").size(), kEvents);
  EXPECT_EQ(view::number(result, "viewportWidth"), width);
  EXPECT_EQ(view::number(result, "viewportHeight"), height);
  EXPECT_TRUE(fs::exists(dir + "/screenshot.png"));
  const json::Value record = parsed(dir + "/" + lumivane::verdict::kRunRecordFile);
  EXPECT_EQ(view::text(record, "engine"), "webkit");
  EXPECT_EQ(view::text(record, "runtime"), view::text(result, "runtime"));
  EXPECT_EQ(view::text(record, "clock"), "real");
  // The frames of the real clock: ready, the events (completions that come
  // together on a loaded machine share one), final; each the view's size.
  std::vector<std::string> frames;
  for (const auto& f : fs::directory_iterator(dir + "/frames")) frames.push_back(f.path().filename().string());
  std::sort(frames.begin(), frames.end());
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames.front(), "000-ready.png");
  EXPECT_THAT(frames[1], HasSubstr("-event-"));
  EXPECT_THAT(frames.back(), HasSubstr("-final.png"));
  EXPECT_NE(view::text(record, "framesSha256"), "");
  for (const auto& name : {std::string("screenshot.png"), "frames/" + frames.front()}) {
    SCOPED_TRACE(name);
    const std::string png = toolstest::readFile(dir + "/" + name);
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(pngSide(png, 16), width);
    EXPECT_EQ(pngSide(png, 20), height);
  }
}

std::vector<Case> cases() {
  releaseqa::Profile phone{"phone", 390, 844, "EUR", "en", true, std::vector<std::string>{}};
  return {
      {"desktop",
       "index.html",
       {},
       roundfixture::sampleProfile(),
       60000,
       [](const OrderOutcome& o, const std::string& dir) { passesWithEveryEventJudged(o, dir, 1280, 720); }},
      {"phone",
       "index.html",
       {},
       phone,
       60000,
       [](const OrderOutcome& o, const std::string& dir) {
         passesWithEveryEventJudged(o, dir, 390, 844);
         EXPECT_TRUE(view::isTrue(parsed(dir + "/result.json"), "reducedMotion"));
       }},
      {"wrong-event",
       "wrong-event.html",
       {},
       roundfixture::sampleProfile(),
       60000,
       [](const OrderOutcome& o, const std::string&) {
         EXPECT_EQ(o.verdict, "failed") << o.error;
         EXPECT_THAT(o.failing, Contains("browser.events"));
         std::string differences;
         for (const auto& d : o.differences) differences += d.check + ": " + d.text + "\n";
         EXPECT_THAT(differences, HasSubstr("event 1 (reveal): presented differs"));
       }},
      // The page's console, as the browser writes it: its error fails the
      // run, its warning is kept.
      {"console-error",
       "console-error.html",
       {},
       roundfixture::sampleProfile(),
       60000,
       [](const OrderOutcome& o, const std::string& dir) {
         EXPECT_EQ(o.verdict, "failed") << o.error;
         const json::Value result = parsed(dir + "/result.json");
         EXPECT_THAT(json::writeValueTree(*view::member(result, "errors")),
                     HasSubstr("console: fixture: deliberate console error"));
         EXPECT_THAT(json::writeValueTree(*view::member(result, "warnings")),
                     HasSubstr("fixture: deliberate console warning"));
       }},
      {"uncaught-error", "uncaught.html",
       toolstest::pageWith("uncaught.html",
                           "<script>setTimeout(()=>{throw new Error('fixture: deliberate uncaught error')})</script>"),
       roundfixture::sampleProfile(), 60000,
       [](const OrderOutcome& o, const std::string& dir) {
         EXPECT_EQ(o.verdict, "failed") << o.error;
         EXPECT_THAT(json::writeValueTree(*view::member(parsed(dir + "/result.json"), "errors")),
                     HasSubstr("fixture: deliberate uncaught error"));
       }},
      // A fetch of another host is refused by the page's content security,
      // said by the browser; a POST to the origin is refused by the origin.
      {"outside-request",
       "outside-request.html",
       {},
       roundfixture::sampleProfile(),
       60000,
       [](const OrderOutcome& o, const std::string& dir) {
         EXPECT_EQ(o.verdict, "failed") << o.error;
         const json::Value result = parsed(dir + "/result.json");
         EXPECT_THAT(json::writeValueTree(*view::member(result, "errors")),
                     HasSubstr("browser: SECURITY Refused to connect to http://example.invalid/"));
         EXPECT_GE(view::number(result, "deniedRequests"), 1);
       }},
      // Dialogs are dismissed at once, so the page goes on answering (a
      // judged failure, not an ended page), and each is recorded.
      {"dialogs", "dialogs.html",
       toolstest::pageWith("dialogs.html", "<script>alert('a');window.answered=confirm('b');</script>"),
       roundfixture::sampleProfile(), 60000,
       [](const OrderOutcome& o, const std::string& dir) {
         EXPECT_EQ(o.verdict, "failed") << o.error;
         const json::Value result = parsed(dir + "/result.json");
         const std::string errors = json::writeValueTree(*view::member(result, "errors"));
         EXPECT_THAT(errors, HasSubstr("page opened a dialog: alert"));
         EXPECT_THAT(errors, HasSubstr("page opened a dialog: confirm"));
       }},
      // The loop starts while the page is parsed, before the adapter can
      // come: the first look at the page never gets its answer.
      {"endless-loop", "loop.html", toolstest::pageWith("loop.html", "<script>for(;;){}</script>"),
       roundfixture::sampleProfile(), 12000,
       [](const OrderOutcome& o, const std::string& dir) {
         EXPECT_EQ(o.verdict, "error");
         EXPECT_THAT(o.error, HasSubstr("page stopped answering; its web process was ended"));
         // Ended by the page's own deadline, not by the run's budget.
         const json::Value trace = parsed(dir + "/trace.json");
         const auto& failures = view::array(trace, "failures");
         ASSERT_EQ(failures.size(), 1u);
         EXPECT_THAT(view::text(failures[0], "error"), HasSubstr("page stopped answering"));
         EXPECT_EQ(view::text(failures[0], "budget"), "");
       }},
  };
}

// The processes a run under `tmp` started (the page helper, its web
// processes, its display) carry an entry naming their folder there.
std::vector<std::string> processesUnder(const std::string& tmp) {
  const std::string mark = std::string("LUMIVANE_WEBKIT_PAGE=") + tmp;
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.empty() || pid[0] < '0' || pid[0] > '9') continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::string var;
    while (std::getline(in, var, '\0')) {
      if (var.starts_with(mark)) found.push_back(pid);
    }
  }
  return found;
}

TEST(WebKitRun, FixtureGamePassesOnTwoDevicesAndFaultsFailWithTheirCause) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "webkit-run-test-");
  ASSERT_TRUE(dir.has_value());
  const std::string root = dir->path();
  const std::string tmp = root + "/tmp";
  fs::create_directories(tmp);
  std::vector<std::string> args{"--engine", "webkit", "--jobs", "2", "--report", root + "/report"};
  for (const auto& c : cases()) {
    toolstest::FixtureGameOrder order(root, c.name, c.entry, c.edit,
                                      {.events = kEvents, .timeoutMs = c.timeoutMs, .profile = c.profile});
    args.push_back(order.work());
  }
  {
    toolstest::ScopedTmpdir privateTmp(tmp);
    const auto run = toolstest::runTool("lumivane-run", args, root);
    EXPECT_EQ(run.status, 2) << "one order fails, one cannot complete: " << run.err;
  }
  EXPECT_TRUE(fs::is_empty(tmp)) << "a profile, display or temporary folder was left behind";
  EXPECT_THAT(processesUnder(tmp), ::testing::IsEmpty());

  auto summary = lumivane::report::readSummary(toolstest::readFile(root + "/report/summary.json"));
  ASSERT_TRUE(summary.has_value());
  std::map<std::string, OrderOutcome> byName;
  for (const auto& o : summary->orders) byName[o.name] = o;
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(byName.contains(c.name));
    c.expect(byName[c.name], root + "/report/orders/" + c.name);
  }
}

// Images WebKit approved are not Chromium's: the same order in Chromium
// finds no baseline of its own in the same directory.
TEST(WebKitRun, BaselinesAreKeptPerEngine) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "webkit-baseline-test-");
  ASSERT_TRUE(dir.has_value());
  const std::string root = dir->path(), baseline = root + "/baseline", tmp = root + "/tmp";
  fs::create_directories(tmp);
  toolstest::FixtureGameOrder order(root, "desktop", "index.html", {}, {.events = kEvents});
  toolstest::ScopedTmpdir privateTmp(tmp);
  auto run = [&](const std::string& engine, bool update) {
    std::vector<std::string> args{"--engine",   engine,   "--clock",  "real",
                                  "--baseline", baseline, "--report", root + "/report-" + engine};
    if (update) args.push_back("--update-baseline");
    args.push_back(order.work());
    return toolstest::runTool("lumivane-run", args, root);
  };
  const auto approved = run("webkit", true);
  EXPECT_EQ(approved.status, 0) << approved.err;
  EXPECT_TRUE(fs::exists(baseline + "/webkit/baseline.json"));
  EXPECT_FALSE(fs::exists(baseline + "/baseline.json"));

  const auto chromium = run("chromium", false);
  EXPECT_EQ(chromium.status, 1) << chromium.err;
  auto summary = lumivane::report::readSummary(toolstest::readFile(root + "/report-chromium/summary.json"));
  ASSERT_TRUE(summary.has_value());
  ASSERT_EQ(summary->orders.size(), 1u);
  EXPECT_THAT(summary->orders[0].failing, Contains("visual.baseline"));
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST(WebKitRun, EngineChoicesThatCannotRunAreRefusedByName) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "webkit-run-cli-test-");
  ASSERT_TRUE(dir.has_value());
  struct Refusal {
    std::vector<std::string> args;
    std::string says;
  };
  const Refusal refusals[] = {
      {{"--engine", "gecko", "work.json"}, "--engine gecko: no such engine"},
      {{"--engine", "webkit", "--clock", "stepped", "work.json"}, "the stepped clock is not available in WebKit"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.says);
    const auto run = toolstest::runTool("lumivane-run", r.args, dir->path());
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr(r.says));
  }
}

}  // namespace
