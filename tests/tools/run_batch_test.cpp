// lumivane-run over a batch of the fixture game's work orders with two jobs
// at once: one that passes, one whose game presents a wrong event, one whose
// entry page has no adapter, one whose front-end changed after the order was
// built, one with a budget too short for its page, and one that is not a
// work order at all. The report, the JUnit file and the exit status say
// which is which and why; the report's page opens in the real browser
// without an error. And a batch interrupted while its first order runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/cdp/cdp.hpp"
#include "lumivane/cdp/cdp_replies.hpp"
#include "lumivane/report/release_verdict.hpp"
#include "lumivane/report/summary.hpp"
#include "lumivane/run/profile_dir.hpp"
#include "lumivane/verdict/run_record.hpp"
#include "lumivane/visual/amounts_file.hpp"
#include "platform/hash.hpp"
#include "platform/json_value.hpp"
#include "support/report_tally.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
using lumivane::report::OrderOutcome;
using ::testing::Contains;
using ::testing::HasSubstr;

constexpr const char* kChromium = "/usr/bin/chromium";
// Nothing listens there: the report's page must need no network at all.
constexpr const char* kNoProxy = "http://127.0.0.1:9";

struct OrderSpec {
  std::string file;  // relative to the batch folder
  std::string entry;
  std::int64_t timeoutMs;
};

const OrderSpec kOrders[] = {
    {"game/pass.json", "index.html", 30000},
    {"game/wrong-event.json", "wrong-event.html", 30000},
    {"game/no-adapter.json", "no-adapter.html", 10000},
    {"game/short-budget.json", "late-adapter.html", 1000},
    {"changed/changed-file.json", "index.html", 30000},
};

// The batch folder: game/ and changed/, each with its own copy of the
// fixture game as frontend/ beside its work orders, and a file that is not
// a work order.
class Batch {
 public:
  Batch() {
    dir_ = std::move(platform::TempDir::create(platform::tempDirectory(), "run-batch-test-").value());
    const std::string book = root() + "/book.json";
    toolstest::writeFile(book, roundfixture::bookText(5));
    for (const char* folder : {"game", "changed"}) {
      fs::create_directories(root() + "/" + folder);
      fs::copy(std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/game", root() + "/" + folder + "/frontend",
               fs::copy_options::recursive);
    }
    for (const auto& o : kOrders) {
      lumivane::workorder::Request req;
      req.frontendDir = fs::path(root() + "/" + o.file).parent_path().string() + "/frontend";
      req.entry = o.entry;
      req.bookPath = book;
      req.scenario.inputs = roundfixture::sampleInputs();
      req.scenario.selection = roundfixture::sampleSelection();
      req.scenario.profile = roundfixture::sampleProfile();
      // The fixture game declares no controls beyond the replay itself.
      req.scenario.profile.actions = std::vector<std::string>{};
      req.timeoutMs = o.timeoutMs;
      auto built = lumivane::workorder::buildWork(req);
      if (!built) throw std::runtime_error(built.error().text());
      auto w = lumivane::workorder::writeWork(root() + "/" + o.file, built->work);
      if (!w) throw std::runtime_error(w.error().text());
      paths_.push_back(root() + "/" + o.file);
    }
    // The changed front-end: one byte more in a file the page loads.
    std::ofstream(root() + "/changed/frontend/game.css", std::ios::app) << " ";
    toolstest::writeFile(root() + "/game/broken.json", "{\"schema\":1,");
    paths_.push_back(root() + "/game/broken.json");
    fs::create_directories(tmp());
  }

  const std::string& root() const { return dir_.path(); }
  std::string report() const { return root() + "/report"; }
  std::string tmp() const { return root() + "/tmp"; }
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  platform::TempDir dir_;
  std::vector<std::string> paths_;
};

bool exists(const std::string& path) { return fs::exists(path); }

std::string differencesOf(const OrderOutcome& o) {
  std::string out;
  for (const auto& d : o.differences) out += d.check + ": " + d.text + "\n";
  return out;
}

bool traceHasComparisons(const std::string& traceJSON) {
  auto v = json::parseValueTree(traceJSON);
  if (!v) return false;
  const auto* o = std::get_if<json::Value::Object>(&v->v);
  auto it = o ? o->find("comparisons") : decltype(o->end()){};
  if (o == nullptr || it == o->end()) return false;
  const auto* a = std::get_if<json::Value::Array>(&it->second.v);
  return a != nullptr && !a->empty();
}

// Opens each page in the browser through the project's own client and adds
// up what the pages say about themselves; the first page and the page of
// the first failed order are saved for a person to look at, as `png` +
// ".png" and "-failed.png".
struct PageFacts {
  std::int64_t sections = 0, rows = 0, timelines = 0, screenshots = 0, checks = 0, failed = 0;
  std::string verdicts;  // the overview's verdicts in page order, space-separated
  static constexpr auto fields() {
    return std::tuple{
        json::field("sections", &PageFacts::sections),   json::field("rows", &PageFacts::rows),
        json::field("timelines", &PageFacts::timelines), json::field("screenshots", &PageFacts::screenshots),
        json::field("checks", &PageFacts::checks),       json::field("failed", &PageFacts::failed),
        json::field("verdicts", &PageFacts::verdicts)};
  }
};
struct ConsoleEvent {
  std::string type;  // Runtime.consoleAPICalled
  struct Entry {
    std::string level, text;
    static constexpr auto fields() {
      return std::tuple{json::field("level", &Entry::level), json::field("text", &Entry::text)};
    }
  } entry;  // Log.entryAdded
  static constexpr auto fields() {
    return std::tuple{json::field("type", &ConsoleEvent::type), json::field("entry", &ConsoleEvent::entry)};
  }
};

void openReportPages(const std::vector<std::string>& pages, const std::string& png, PageFacts& facts,
                     std::vector<std::string>& errors) {
  using namespace lumivane;
  auto profile = ProfileDir::create();
  ASSERT_TRUE(profile.has_value());
  const auto ctx = platform::Context::background().withTimeout(std::chrono::seconds(60));
  auto browser = openCDP(ctx, kChromium, profile->path(), kNoProxy);
  ASSERT_TRUE(browser.has_value()) << browser.error().text();
  cdp& conn = **browser;
  replies::CreatedTarget target;
  replies::AttachedTarget attached;
  ASSERT_TRUE(conn.call(ctx, "Target.createTarget", json::Value::Object{{"url", "about:blank"}}, "", &target));
  ASSERT_TRUE(conn.call(ctx, "Target.attachToTarget",
                        json::Value::Object{{"targetId", target.targetId}, {"flatten", true}}, "", &attached));
  const std::string session = attached.sessionId;
  conn.events = [&](const cdpMessage& m) {
    if (m.method == "Runtime.exceptionThrown") errors.push_back("exception: " + m.params.bytes);
    ConsoleEvent e;
    if (m.method == "Runtime.consoleAPICalled" && readParams(m, e) && e.type == "error") {
      errors.push_back("console: " + m.params.bytes);
    }
    if (m.method == "Log.entryAdded" && readParams(m, e) && e.entry.level == "error") {
      errors.push_back("log: " + e.entry.text);
    }
  };
  for (const char* method : {"Page.enable", "Runtime.enable", "Log.enable"}) {
    ASSERT_TRUE(conn.callRaw(ctx, method, nullptr, session, nullptr));
  }
  ASSERT_TRUE(
      conn.callRaw(ctx, "Emulation.setDeviceMetricsOverride",
                   json::Value::Object{{"width", 1280}, {"height", 1600}, {"deviceScaleFactor", 1}, {"mobile", false}},
                   session, nullptr));
  bool failedSaved = false;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    ASSERT_TRUE(
        conn.callRaw(ctx, "Page.navigate", json::Value::Object{{"url", "file://" + pages[p]}}, session, nullptr));
    // Until this page has loaded (the screenshots are part of it).
    for (int i = 0; i < 200; ++i) {
      std::string state;
      (void)conn.evaluate(ctx, session, "document.readyState+' '+location.pathname", &state);
      if (state == "complete " + pages[p]) break;
      ASSERT_TRUE(conn.pause(ctx, std::chrono::milliseconds(50)));
    }
    PageFacts page;
    ASSERT_TRUE(
        conn.evaluate(ctx, session,
                      "({sections:document.querySelectorAll('section.order').length,"
                      "rows:document.querySelectorAll('tr.order-row').length,"
                      "timelines:document.querySelectorAll('svg.timeline').length,"
                      "screenshots:[...document.querySelectorAll('img.screenshot')].filter(i=>i.naturalWidth>0)."
                      "length,checks:document.querySelectorAll('tr.check').length,"
                      "failed:document.querySelectorAll('section.order.failed').length,"
                      "verdicts:[...document.querySelectorAll('tr.order-row .verdict')].map(e=>e.textContent)."
                      "join(' ')})",
                      &page));
    facts.sections += page.sections;
    facts.rows += page.rows;
    facts.timelines += page.timelines;
    facts.screenshots += page.screenshots;
    facts.checks += page.checks;
    facts.verdicts += page.verdicts;
    const bool firstFailed = p > 0 && page.failed > 0 && !failedSaved;
    if (p != 0 && !firstFailed) continue;
    failedSaved = failedSaved || firstFailed;
    lumivane::replies::Screenshot shot;
    ASSERT_TRUE(conn.call(ctx, "Page.captureScreenshot", json::Value::Object{{"format", "png"}}, session, &shot));
    auto bytes = platform::base64Decode(shot.data);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_TRUE(platform::writeFilePrivate(p == 0 ? png + ".png" : png + "-failed.png", *bytes));
  }
  conn.events = nullptr;
  conn.close();
}

TEST(RunBatch, ReportJUnitAndExitStatusSayWhichOrderFailedAndWhy) {
  Batch batch;
  std::vector<std::string> args{"--jobs", "2", "--report", batch.report()};
  args.insert(args.end(), batch.paths().begin(), batch.paths().end());
  const auto run = [&] {
    toolstest::ScopedTmpdir privateTmp(batch.tmp());
    return toolstest::runTool("lumivane-run", args, batch.root());
  }();
  // The browsers' TMPDIR is their profiles' folder: profiles and lock
  // directories alike lie in this batch's own temp directory.
  EXPECT_TRUE(fs::is_empty(batch.tmp())) << "a browser profile or lock directory was left behind";

  // A refused order (and any run that could not complete) outweighs a failure.
  EXPECT_EQ(run.status, 2) << run.err;
  // One progress line per finished order.
  for (const char* name : {"pass passed ", "wrong-event failed ", "broken refused "}) {
    EXPECT_THAT(run.err, HasSubstr(name));
  }

  auto summary = lumivane::report::readSummary(toolstest::readFile(batch.report() + "/summary.json"));
  ASSERT_TRUE(summary.has_value()) << run.err;
  std::map<std::string, OrderOutcome> by;
  for (const auto& o : summary->orders) by[o.name] = o;
  ASSERT_EQ(by.size(), 6u);

  const OrderOutcome& pass = by["pass"];
  EXPECT_EQ(pass.verdict, "passed") << pass.error << differencesOf(pass);
  EXPECT_TRUE(pass.failing.empty());
  EXPECT_EQ(pass.exit, 0);

  const OrderOutcome& wrong = by["wrong-event"];
  EXPECT_EQ(wrong.verdict, "failed") << wrong.error;
  EXPECT_THAT(wrong.failing, Contains("browser.events"));
  const std::string wrongTrace = toolstest::readFile(batch.report() + "/orders/wrong-event/trace.json");
  if (traceHasComparisons(wrongTrace)) {
    // The saved event 1 has no such member; the game added it.
    EXPECT_THAT(differencesOf(wrong), HasSubstr("event 1 (reveal): presented differs at /fixtureChanged: saved null, "
                                                "presented true"));
  } else {
    EXPECT_THAT(differencesOf(wrong), HasSubstr("browser.events: presented "));
  }

  const OrderOutcome& noAdapter = by["no-adapter"];
  EXPECT_EQ(noAdapter.verdict, "failed") << noAdapter.error;
  EXPECT_THAT(noAdapter.failing, Contains("browser.completed"));
  // The wait for the adapter ends in a pause or in a probe, whichever the budget cuts.
  EXPECT_THAT(differencesOf(noAdapter), ::testing::AnyOf(HasSubstr("problem: browser run: no supported game adapter"),
                                                         HasSubstr("problem: browser run: context deadline exceeded")));

  // A page that would be ready after 2 s under a 1 s budget never gets
  // there: the verdict fails, or the run ends before a result exists.
  const OrderOutcome& shortBudget = by["short-budget"];
  EXPECT_NE(shortBudget.verdict, "passed");
  if (shortBudget.verdict == "failed") {
    EXPECT_THAT(shortBudget.failing, Contains("browser.completed"));
  } else {
    EXPECT_EQ(shortBudget.verdict, "error");
    EXPECT_FALSE(shortBudget.error.empty());
  }

  const OrderOutcome& changed = by["changed-file"];
  EXPECT_NE(changed.verdict, "passed");
  EXPECT_FALSE(changed.error.empty() && changed.differences.empty()) << "nothing says why";

  const OrderOutcome& broken = by["broken"];
  EXPECT_EQ(broken.verdict, "refused");
  EXPECT_EQ(broken.exit, 2);
  EXPECT_THAT(broken.error, HasSubstr("work order refused"));

  // Each order's own files.
  const std::string orders = batch.report() + "/orders/";
  for (const char* name : {"pass", "wrong-event", "no-adapter"}) {
    for (const char* file :
         {"result.json", "trace.json", "verdict.json", "screenshot.png", "run.json", "amounts.json"}) {
      EXPECT_TRUE(exists(orders + name + "/" + file)) << name << "/" << file;
    }
    EXPECT_FALSE(exists(orders + name + "/stderr.txt")) << name;
  }
  const std::string result = toolstest::readFile(orders + "pass/result.json");
  EXPECT_EQ(result.find('\n'), result.size() - 1) << "one line, as the worker prints it";
  // The run record binds the order's files, and the verdict is the bound one.
  EXPECT_EQ(toolstest::readFile(orders + "pass/run.json"),
            lumivane::verdict::writeRunRecord(lumivane::verdict::runRecordOf(
                toolstest::readFile(pass.work), result, toolstest::readFile(orders + "pass/screenshot.png"), 0,
                lumivane::baseline::framesDigestIn(orders + "pass").value(), lumivane::verdict::kSteppedClock,
                lumivane::visual::amountsDigestIn(orders + "pass").value())));
  EXPECT_THAT(toolstest::readFile(orders + "pass/verdict.json"),
              HasSubstr("{\"id\":\"binding.run\",\"status\":\"pass\""));
  EXPECT_THAT(toolstest::readFile(orders + "broken/stderr.txt"), HasSubstr("work order refused"));
  EXPECT_FALSE(exists(orders + "broken/result.json"));

  // JUnit: a test case per order, the failing check with what differs, errors for the rest.
  const std::string junit = toolstest::readFile(batch.report() + "/junit.xml");
  for (const auto& [name, o] : by) EXPECT_THAT(junit, HasSubstr("<testcase name=\"" + name + "\"")) << name;
  EXPECT_THAT(junit, HasSubstr("type=\"browser.events\">"));
  EXPECT_THAT(junit, HasSubstr("type=\"refused\""));
  EXPECT_THAT(junit, HasSubstr("tests=\"6\""));

  // The batch counted as a release of its orders, and the orders to run
  // again listed as they were given.
  auto release = lumivane::report::readReleaseVerdict(toolstest::readFile(batch.report() + "/summary.json"));
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->planned, 6);
  EXPECT_EQ(release->ran, 6);
  EXPECT_EQ(release->passed, 1);
  EXPECT_EQ(release->exit, 1);
  std::string again;
  for (const auto& path : batch.paths()) {
    if (path != pass.work) again += path + "\n";
  }
  EXPECT_EQ(toolstest::readFile(batch.report() + "/failed.txt"), again);
  const auto tally = toolstest::expectOneTally(batch.report(), run.err);
  EXPECT_EQ(tally.failed + tally.errors + tally.refused, 5);

  // The index: every order with its verdict, failures first, linking to
  // the order's own page; they all open cleanly in the browser.
  const std::string html = toolstest::readFile(batch.report() + "/index.html");
  std::vector<std::string> pages{batch.report() + "/index.html"};
  for (const auto& [name, o] : by) {
    EXPECT_THAT(html, HasSubstr("<tr class=\"order-row " + o.verdict + "\" id=\"order-" + name +
                                "\"><td><a href=\"orders/" + name + "/index.html\">"));
    pages.push_back(batch.report() + "/orders/" + name + "/index.html");
  }
  PageFacts facts;
  std::vector<std::string> errors;
  const std::string png = std::string(LUMIVANE_BINARY_DIR) + "/run_batch_report";
  openReportPages(pages, png, facts, errors);
  EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
  EXPECT_EQ(facts.sections, 6);
  EXPECT_EQ(facts.rows, 6);
  EXPECT_GE(facts.timelines, 5) << "every order that reached the browser has a timeline";
  EXPECT_GE(facts.screenshots, 3) << "the screenshots beside the order pages show";
  EXPECT_GE(facts.checks, 39) << "thirteen checks (the binding last) for each judged order";
  EXPECT_FALSE(facts.verdicts.starts_with("passed")) << facts.verdicts;
  EXPECT_TRUE(facts.verdicts.ends_with("passed")) << facts.verdicts;

  // The same report folder for a batch of one order: it holds that order
  // alone, and gathering it finds no outcome of the batch before.
  const auto reused = [&] {
    toolstest::ScopedTmpdir privateTmp(batch.tmp());
    return toolstest::runTool("lumivane-run", {"--report", batch.report(), pass.work}, batch.root());
  }();
  EXPECT_EQ(reused.status, 0) << reused.err;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(batch.report() + "/orders")) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"pass"});
  toolstest::expectOneTally(batch.report(), reused.err);
  const std::string gathered = batch.root() + "/gathered";
  const auto gather =
      toolstest::runTool("lumivane-report", {"--out", gathered, "--orders", pass.work, batch.report()}, batch.root());
  EXPECT_EQ(gather.status, 0) << gather.err;
  const auto whole = toolstest::expectOneTally(gathered, gather.err);
  EXPECT_EQ(whole.ran, 1);
  EXPECT_TRUE(whole.unbound.empty() && whole.duplicate.empty()) << gather.err;
}

// Interrupted while its first order waits for an adapter that never comes:
// that order is stopped, the two it never started are missing from its
// release verdict and listed to run again, and no browser is left behind.
TEST(RunBatch, AnInterruptedBatchNamesTheOrdersItNeverStarted) {
  toolstest::Workspace ws;
  auto work = lumivane::workorder::buildWork(ws.request).value().work;
  work.timeoutMs = 30000;
  std::vector<std::string> args{"--jobs", "1", "--report", ws.tmp.path() + "/report", "--frontend", ws.front};
  for (const char* name : {"first", "second", "third"}) {
    args.push_back(ws.tmp.path() + "/" + name + ".json");
    ASSERT_TRUE(lumivane::workorder::writeWork(args.back(), work).has_value());
  }
  const std::string browserTmp = ws.tmp.path() + "/tmp";
  ASSERT_EQ(::mkdir(browserTmp.c_str(), 0700), 0);
  const auto run = [&] {
    toolstest::ScopedTmpdir privateTmp(browserTmp);
    const pid_t pid = toolstest::startTool("lumivane-run", args, ws.tmp.path());
    // Long enough for the batch to start its first order's process, however
    // loaded the machine; whether that one's browser got far makes no
    // difference here.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ::kill(pid, SIGTERM);
    return toolstest::finishTool(pid, ws.tmp.path());
  }();
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_TRUE(std::filesystem::is_empty(browserTmp)) << "a browser profile or lock directory was left behind";

  const std::string report = ws.tmp.path() + "/report";
  auto release = lumivane::report::readReleaseVerdict(toolstest::readFile(report + "/summary.json"));
  ASSERT_TRUE(release.has_value()) << run.err;
  EXPECT_EQ(release->planned, 3);
  EXPECT_EQ(release->ran, 1);
  EXPECT_EQ(release->passed, 0);
  EXPECT_EQ(release->missing, (std::vector<std::string>{"second", "third"}));
  EXPECT_EQ(release->exit, 1);
  EXPECT_EQ(toolstest::readFile(report + "/failed.txt"), args[6] + "\n" + args[7] + "\n" + args[8] + "\n");
  toolstest::expectOneTally(report, run.err);
}

}  // namespace
