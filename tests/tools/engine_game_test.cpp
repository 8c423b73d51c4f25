// The engine-built slot (tests/fixtures/engine-game, built by scripts/setup)
// through lumivane-run: the shipped build passes with a desktop profile and
// with a phone profile under reduced motion, skip and turbo included, and
// gives the same frames byte for byte when run again; and
// each trap a real front-end has fallen into, switched on in a copy of the
// build, fails with the problem the worker records for it while the run's
// trace names the cause.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "lumivane/report/json_view.hpp"
#include "lumivane/report/summary.hpp"
#include "platform/json_value.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
namespace view = lumivane::report::jsonview;
using lumivane::report::OrderOutcome;
using ::testing::Contains;
using ::testing::HasSubstr;

const std::string kBuilt = std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/engine-game/dist";

// Six events; the first carries an integer beyond what a double holds.
constexpr const char* kBook = R"({"id":42,"payoutMultiplier":150,"events":[)"
                              R"({"index":0,"type":"reveal","board":[3,1],"seed":12345678901234567890},)"
                              R"({"index":1,"type":"reveal","board":[4,2]},{"index":2,"type":"reveal","board":[5,0]},)"
                              R"({"index":3,"type":"reveal","board":[1,1]},{"index":4,"type":"reveal","board":[6,3]},)"
                              R"({"index":5,"type":"finalWin","amount":150}]})";

struct Outcome {
  OrderOutcome order;
  json::Value result;
  json::Value trace;

  std::string errors() const { return json::writeValueTree(*view::member(result, "errors")); }
  // The status the result gives a requested control.
  std::string control(std::string_view name) const {
    for (const auto& a : view::array(result, "actions")) {
      if (view::text(a, "name") == name) return view::text(a, "status");
    }
    return "";
  }
  // The first trace record of `list` whose members hold the given texts.
  const json::Value* traced(std::string_view list, const std::map<std::string, std::string>& holds) const {
    for (const auto& r : view::array(trace, list)) {
      bool all = true;
      for (const auto& [key, text] : holds) all = all && view::text(r, key).find(text) != std::string::npos;
      if (all) return &r;
    }
    return nullptr;
  }
};

enum class Device { Desktop, PhoneReducedMotion };

struct Case {
  std::string name;
  // A member of the game's settings.json turned on, "favicon" to remove the
  // favicon, or "" for the build as shipped.
  std::string trap;
  Device device;
  std::int64_t timeoutMs;
  std::function<void(const Outcome&)> expect;
};

void passes(const Outcome& o) {
  EXPECT_EQ(o.order.verdict, "passed") << o.order.error << o.errors();
  // The screen showed the round: visual.presented is part of that verdict
  // whenever frames were kept.
  EXPECT_GE(view::array(o.trace, "frames").size(), 3u);
  for (const char* control : {"replay", "skip", "turbo", "wait:complete"}) {
    EXPECT_EQ(o.control(control), "pass") << control;
  }
}

// Failed on the checks the problem fails, not "could not complete".
void failsWith(const Outcome& o, const char* check, const std::string& problem) {
  EXPECT_EQ(o.order.verdict, "failed") << o.order.error;
  EXPECT_THAT(o.order.failing, Contains(check));
  EXPECT_THAT(o.errors(), HasSubstr(problem));
}

// A page that never becomes ready spends the whole budget; the wait ends in
// a pause or in a probe, whichever the budget cuts.
void neverReady(const Outcome& o) {
  EXPECT_EQ(o.order.verdict, "failed") << o.order.error;
  EXPECT_THAT(o.order.failing, Contains("browser.completed"));
  EXPECT_THAT(o.errors(), ::testing::AnyOf(HasSubstr("browser run: no supported game adapter became ready"),
                                           HasSubstr("browser run: context deadline exceeded")));
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"desktop", "", Device::Desktop, 30000, passes},
      {"phone", "", Device::PhoneReducedMotion, 30000, passes},
      // The same order again, run beside the others: the stepped clock
      // gives it the same frames, byte for byte (compared below).
      {"desktop-again", "", Device::Desktop, 30000, passes},
      {"decode-worker", "decodeTexturesInWorkers", Device::Desktop, 15000,
       [](const Outcome& o) {
         neverReady(o);
         EXPECT_THAT(o.errors(), HasSubstr("violates the following Content Security Policy directive: "
                                           "\\\"worker-src 'none'\\\""));
         EXPECT_NE(
             o.traced("notes", {{"kind", "browser log"}, {"text", "Creating a worker from 'blob:http://127.0.0.1:"}}),
             nullptr);
       }},
      {"no-favicon", "favicon", Device::Desktop, 30000,
       [](const Outcome& o) {
         failsWith(o, "browser.errors", "browser: Failed to load resource: the server responded with a status of 404");
         EXPECT_NE(o.traced("requests", {{"by", "origin"}, {"url", "/favicon.ico"}, {"reason", "not listed"}}),
                   nullptr);
       }},
      {"inlined-asset", "fetchInlinedAssets", Device::Desktop, 30000,
       [](const Outcome& o) {
         failsWith(o, "browser.errors", "browser: Connecting to 'data:application/json;base64,");
         EXPECT_THAT(o.errors(), HasSubstr("\\\"connect-src 'self'\\\""));
         EXPECT_NE(o.traced("notes", {{"kind", "browser log"}, {"text", "data:application/json;base64,"}}), nullptr);
       }},
      {"cache-busting-query", "cacheBustingQuery", Device::Desktop, 30000,
       [](const Outcome& o) {
         failsWith(o, "browser.errors", "browser: Failed to load resource: the server responded with a status of 403");
         EXPECT_EQ(view::number(o.result, "deniedRequests"), 1);
         const auto* refused =
             o.traced("requests", {{"by", "origin"}, {"url", "/manifest.json?v=1.0.0"}, {"reason", "query refused"}});
         ASSERT_NE(refused, nullptr);
         EXPECT_EQ(view::number(*refused, "status"), 403);
       }},
      {"component-escaping", "encodeSegmentsAsComponents", Device::Desktop, 15000,
       [](const Outcome& o) {
         neverReady(o);
         EXPECT_THAT(o.errors(), HasSubstr("adapter: cannot start: replay request answered 404"));
         EXPECT_NE(o.traced("requests", {{"by", "origin"},
                                         {"url", "/rgs/bet/replay/starforge-reels/1.0%3Arc/base/42"},
                                         {"reason", "not listed"}}),
                   nullptr);
       }},
      {"instant-reduced-motion", "instantUnderReducedMotion", Device::PhoneReducedMotion, 30000,
       [](const Outcome& o) {
         EXPECT_EQ(o.order.verdict, "failed") << o.order.error;
         EXPECT_THAT(o.order.failing, Contains("browser.profile"));
         EXPECT_EQ(o.errors(), "[]") << "nothing else goes wrong";
         EXPECT_EQ(o.control("skip"), "fail");
         EXPECT_EQ(o.control("turbo"), "fail");
       }},
      // A stage wider than the phone widens its layout viewport: the
      // page measures wider (and taller) than the profile, and the report
      // says the likely cause under the failing check.
      {"wide-stage-on-phone", "fixedWidthStage", Device::PhoneReducedMotion, 30000,
       [](const Outcome& o) {
         EXPECT_EQ(o.order.verdict, "failed") << o.order.error;
         EXPECT_THAT(o.order.failing, Contains("browser.profile"));
         EXPECT_GT(view::number(o.result, "viewportWidth"), 390);
         std::vector<std::string> differences;
         for (const auto& d : o.order.differences) differences.push_back(d.check + " | " + d.text);
         EXPECT_THAT(differences, Contains(HasSubstr("browser.profile | profile width: requested 390, observed ")));
         EXPECT_THAT(differences, Contains(HasSubstr("browser.profile | likely cause: content wider than the viewport "
                                                     "widens a phone's layout viewport")));
       }},
      {"parsed-events", "reportParsedEvents", Device::Desktop, 30000,
       [](const Outcome& o) {
         failsWith(o, "browser.events", "started event differs from saved replay");
         const auto* lost = o.traced("comparisons", {{"path", "/seed"}});
         ASSERT_NE(lost, nullptr);
         EXPECT_EQ(view::text(*lost, "index"), "0");
         EXPECT_EQ(view::text(*lost, "saved"), "12345678901234567890");
         EXPECT_EQ(view::text(*lost, "presented"), "12345678901234567000");
       }},
  };
  return all;
}

// Each case's copy of the build, with its trap switched on, as frontend/
// beside its work order.
std::string packOrder(const std::string& root, const Case& c) {
  const std::string dir = root + "/" + c.name;
  fs::create_directories(dir);
  fs::copy(kBuilt, dir + "/frontend", fs::copy_options::recursive);
  if (c.trap == "favicon") {
    fs::remove(dir + "/frontend/favicon.ico");
  } else if (!c.trap.empty()) {
    const std::string settings = dir + "/frontend/settings.json";
    std::string text = toolstest::readFile(settings);
    const std::string off = "\"" + c.trap + "\": false";
    const auto at = text.find(off);
    if (at == std::string::npos) throw std::runtime_error("settings.json has no " + off);
    text.replace(at, off.size(), "\"" + c.trap + "\": true");
    toolstest::writeFile(settings, text);
  }
  lumivane::workorder::Request req;
  req.frontendDir = dir + "/frontend";
  req.entry = "index.html";
  req.bookPath = root + "/book.json";
  const auto d = [](char ch) { return std::string(64, ch); };
  // A ':' in the revision: escaped differently by encodeURIComponent.
  req.scenario.inputs =
      releaseqa::Inputs{"studio", "starforge-reels", "1.0:rc", d('1'), d('2'), d('3'), d('4'), d('5'), d('6'), d('7')};
  req.scenario.selection = releaseqa::Selection{"base", "", "42", "100"};
  const std::vector<std::string> controls{"replay", "skip", "turbo", "wait:complete"};
  req.scenario.profile = c.device == Device::Desktop
                             ? releaseqa::Profile{"desktop", 1280, 720, "EUR", "en", false, controls}
                             : releaseqa::Profile{"phone", 390, 844, "EUR", "en", true, controls};
  req.timeoutMs = c.timeoutMs;
  auto built = lumivane::workorder::buildWork(req);
  if (!built) throw std::runtime_error(built.error().text());
  const std::string path = dir + "/" + c.name + ".json";
  auto written = lumivane::workorder::writeWork(path, built->work);
  if (!written) throw std::runtime_error(written.error().text());
  return path;
}

json::Value parsed(const std::string& path) {
  auto v = json::parseValueTree(toolstest::readFile(path));
  return v ? *v : json::Value(nullptr);
}

TEST(EngineGame, PassesAndEachTrapFailsWithItsCauseInTheTrace) {
  ASSERT_TRUE(fs::exists(kBuilt + "/index.html")) << kBuilt << " is missing: scripts/setup builds it";
  auto dir = platform::TempDir::create(platform::tempDirectory(), "engine-game-test-");
  ASSERT_TRUE(dir.has_value());
  const std::string root = dir->path();
  const std::string tmp = root + "/tmp";
  fs::create_directories(tmp);
  toolstest::writeFile(root + "/book.json", kBook);
  std::vector<std::string> args{"--jobs", "2", "--report", root + "/report"};
  for (const auto& c : cases()) args.push_back(packOrder(root, c));

  // The browser's lock directory lies beside its profile, and with sound
  // (which this game has) the audio client's runtime folder inside it: both
  // in this test's own temp directory.
  {
    toolstest::ScopedTmpdir privateTmp(tmp);
    const auto run = toolstest::runTool("lumivane-run", args, root);
    EXPECT_EQ(run.status, 1) << "failures, and nothing that could not complete: " << run.err;
  }
  EXPECT_TRUE(fs::is_empty(tmp)) << "a browser profile or lock directory was left behind";

  auto summary = lumivane::report::readSummary(toolstest::readFile(root + "/report/summary.json"));
  ASSERT_TRUE(summary.has_value());
  std::map<std::string, OrderOutcome> byName;
  for (const auto& o : summary->orders) byName[o.name] = o;
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(byName.contains(c.name));
    const std::string orderDir = root + "/report/orders/" + c.name;
    const Outcome o{byName[c.name], parsed(orderDir + "/result.json"), parsed(orderDir + "/trace.json")};
    c.expect(o);
  }
  // WebGL included, the same build gives the same pixels at every frame:
  // ready, each of the six events, final.
  {
    const std::string first = root + "/report/orders/desktop/frames/";
    const std::string again = root + "/report/orders/desktop-again/frames/";
    std::size_t compared = 0;
    for (const auto& e : fs::directory_iterator(first)) {
      const std::string name = e.path().filename().string();
      SCOPED_TRACE(name);
      ASSERT_TRUE(fs::exists(again + name));
      EXPECT_TRUE(toolstest::readFile(first + name) == toolstest::readFile(again + name));
      ++compared;
    }
    EXPECT_EQ(compared, 8u);
  }
  // For a person to look at: the game as the worker saw it on each device.
  for (const char* name : {"desktop", "phone"}) {
    const std::string shot = root + "/report/orders/" + name + "/screenshot.png";
    EXPECT_TRUE(fs::exists(shot)) << name;
    std::error_code ignored;
    fs::copy_file(shot, std::string(LUMIVANE_BINARY_DIR) + "/engine_game_" + name + ".png",
                  fs::copy_options::overwrite_existing, ignored);
  }
}

}  // namespace
