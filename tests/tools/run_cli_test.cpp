// The built lumivane-run without a browser: its options, the shard it
// takes, and orders refused before any browser starts (a file that is not a
// work order, a file that is missing), which still make a full report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "lumivane/report/summary.hpp"
#include "platform/hash.hpp"
#include "support/tool_fixture.hpp"

namespace {

using ::testing::HasSubstr;

// Runs the built tool with real arguments and judges it by its exit status, its stderr text and
// the files it leaves in the report folder. Tests work in a temporary folder of their own, write
// orders there, start the tool with --report pointing inside it, and read summary.json back with
// the report library's own reader. The orders are chosen to end before a browser is up: truncated
// JSON, a missing file, a budget outside the rules, or a browser path that does not exist. Since
// refused options and refused orders both exit with status 2, the tests also look at the message
// or the report to tell the two apart.
struct Scratch {
  platform::TempDir dir = std::move(platform::TempDir::create(platform::tempDirectory(), "run-cli-test-").value());
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
};

TEST(RunCli, RefusesBadOptions) {
  Scratch s;
  // The order file exists, so a refusal cannot come from a missing path instead of the option
  // under test.
  toolstest::writeFile(s.path("w.json"), "{}");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{}, "work is required"},
      {{"--shard", "2/2", s.path("w.json")}, "must be below N"},
      {{"--shard", "1/0", s.path("w.json")}, "at least 1"},
      {{"--shard", "x", s.path("w.json")}, "not I/N"},
      {{"--jobs", "0", s.path("w.json")}, "--jobs"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    // The report option goes in front, which leaves the case's own arguments in their order with
    // the work file last.
    args.insert(args.begin(), {"--report", s.path("report")});
    const auto run = toolstest::runTool("lumivane-run", args, s.dir.path());
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.says));
  }
}

// A refused combination of options is refused before the report folder is
// touched: an earlier report stays as it was.
TEST(RunCli, RefusedOptionsLeaveAnEarlierReportAlone) {
  Scratch s;
  toolstest::writeFile(s.path("w.json"), "{}");
  // The folder is called w because that is the name w.json would get in a report; a run that went
  // ahead would write to this very place.
  const std::string kept = s.path("report/orders/w/result.json");
  std::filesystem::create_directories(s.path("report/orders/w"));
  toolstest::writeFile(kept, "{\"earlier\":true}\n");
  // The first case lacks the --baseline that --update-baseline depends on; the second has index 3
  // where only 0 and 1 exist.
  const std::vector<std::vector<std::string>> cases = {
      {"--update-baseline", s.path("w.json")},
      {"--shard", "3/2", s.path("w.json")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.front());
    auto args = c;
    args.insert(args.begin(), {"--report", s.path("report")});
    const auto run = toolstest::runTool("lumivane-run", args, s.dir.path());
    EXPECT_EQ(run.status, 2) << run.err;
    // Compared byte for byte after each run, so a rewrite, a deletion or an emptied folder would
    // show.
    EXPECT_EQ(toolstest::readFile(kept), "{\"earlier\":true}\n");
  }
  // Run once more outside the loop because this message belongs to the baseline case alone.
  const auto run = toolstest::runTool(
      "lumivane-run", {"--report", s.path("report"), "--update-baseline", s.path("w.json")}, s.dir.path());
  EXPECT_THAT(run.err, HasSubstr("lumivane-run: --update-baseline needs --baseline"));
}

TEST(RunCli, ShardsTakeTheirOrdersAndRefusedOrdersStillMakeAReport) {
  Scratch s;
  std::vector<std::string> works;
  for (int i = 0; i < 5; ++i) {
    // The path is listed even when its file is not written, so the missing order still holds
    // position 3 when the batch is split.
    works.push_back(s.path("w" + std::to_string(i) + ".json"));
    if (i != 3) toolstest::writeFile(works.back(), "{\"schema\":1,");  // w3 is missing
  }
  struct Case {
    std::string shard;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"0/2", {"w0", "w2", "w4"}}, {"1/2", {"w1", "w3"}}, {"4/5", {"w4"}}, {"0/1", {"w0", "w1", "w2", "w3", "w4"}}};
  for (const auto& c : cases) {
    // Only the shard's index goes into the folder name, so 0/2 and 0/1 share report-0. The last
    // case therefore also shows that a new batch replaces the summary of an earlier one.
    const std::string report = s.path("report-" + c.shard.substr(0, 1));
    std::vector<std::string> args{"--shard", c.shard, "--report", report};
    args.insert(args.end(), works.begin(), works.end());
    const auto run = toolstest::runTool("lumivane-run", args, s.dir.path());
    // Refused orders make the batch exit with 2, yet the report below must still be complete.
    EXPECT_EQ(run.status, 2) << c.shard << run.err;
    EXPECT_THAT(run.err, ::testing::ContainsRegex("--jobs [0-9]+: [0-9]+ cores? usable \\(CPU affinity"))
        << "without --jobs the batch says what it chose and why";

    auto summary = lumivane::report::readSummary(toolstest::readFile(report + "/summary.json"));
    // An assertion rather than an expectation, because the summary is dereferenced right after.
    ASSERT_TRUE(summary.has_value()) << c.shard;
    std::vector<std::string> names;
    for (const auto& o : summary->orders) {
      names.push_back(o.name);
      EXPECT_EQ(o.verdict, "refused") << o.name;
      // Both kinds end with the verdict refused; the error text is what separates a file that
      // could not be read from one that could not be parsed.
      EXPECT_THAT(o.error, HasSubstr(o.name == "w3" ? "unreadable" : "refused")) << o.name;
      EXPECT_THAT(run.err, HasSubstr(o.name + " refused ")) << "a progress line per order";
    }
    // Compared as sequences, so the report must also keep the order of the command line.
    EXPECT_EQ(names, c.names) << c.shard;
    EXPECT_EQ(summary->refused, static_cast<std::int64_t>(c.names.size()));
    const std::string junit = toolstest::readFile(report + "/junit.xml");
    // JUnit has no notion of a refused order, so these are counted as errors.
    EXPECT_THAT(junit, HasSubstr("errors=\"" + std::to_string(c.names.size()) + "\""));
    EXPECT_THAT(toolstest::readFile(report + "/index.html"), HasSubstr("id=\"order-" + c.names.front() + "\""));
  }
}

// Orders run from where a stage laid them out are named as its index names
// them, not by their folders' numbers; one whose bytes the index does not
// name keeps its folder's name.
TEST(RunCli, StagedOrdersAreNamedAsTheStageIndexNamesThem) {
  Scratch s;
  // The three contents differ so that their digests differ too; the index is matched by digest.
  const std::vector<std::string> bytes = {"{\"schema\":1,", "{\"schema\":2,", "{\"schema\":3,"};
  std::string index = "{\"schema\":1,\"orders\":[";
  std::vector<std::string> works;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The layout matters: index.json sits in the stage folder, two levels above each numbered
    // order folder.
    const std::string folder = s.path("stage/orders/" + std::to_string(i));
    std::filesystem::create_directories(folder);
    works.push_back(folder + "/work.json");
    toolstest::writeFile(works.back(), bytes[i]);
    // The third entry carries the digest of other bytes, so order 2 finds no match and falls back
    // to its folder's name, although the index has an entry for position 2.
    const std::string digest = platform::sha256Hex(i == 2 ? std::string("other bytes") : bytes[i]);
    index += (i ? "," : "") + std::string("{\"index\":") + std::to_string(i) + ",\"name\":\"base-book" +
             std::to_string(i) + "-desktop\",\"workSha256\":\"" + digest + "\"}";
  }
  toolstest::writeFile(s.path("stage/index.json"), index + "]}\n");
  std::vector<std::string> args{"--report", s.path("report")};
  args.insert(args.end(), works.begin(), works.end());
  const auto run = toolstest::runTool("lumivane-run", args, s.dir.path());
  EXPECT_EQ(run.status, 2) << run.err;
  auto summary = lumivane::report::readSummary(toolstest::readFile(s.path("report/summary.json")));
  ASSERT_TRUE(summary.has_value()) << run.err;
  std::vector<std::string> names;
  for (const auto& o : summary->orders) names.push_back(o.name);
  EXPECT_EQ(names, (std::vector<std::string>{"base-book0-desktop", "base-book1-desktop", "2"}));
  EXPECT_TRUE(std::filesystem::is_directory(s.path("report/orders/base-book0-desktop")));
}

// --rerun takes the orders a report's failed.nul lists, whatever their
// paths hold; an empty list is nothing to do, said, with status 0 and no
// report written; a list that is missing or cut short is refused.
TEST(RunCli, RerunTakesTheOrdersAReportListsAsFailed) {
  Scratch s;
  const std::vector<std::string> works = {s.path("my order.json"), s.path("line\nfeed.json")};
  for (const auto& w : works) toolstest::writeFile(w, "{\"schema\":1,");
  std::filesystem::create_directories(s.path("earlier"));
  // The separator is added as a char, since a "\0" literal would append nothing. The last path
  // ends with a NUL as well, and the newline inside the second path would break a list read by
  // lines.
  toolstest::writeFile(s.path("earlier/failed.nul"), works[0] + '\0' + works[1] + '\0');
  auto run =
      toolstest::runTool("lumivane-run", {"--report", s.path("rerun"), "--rerun", s.path("earlier")}, s.dir.path());
  EXPECT_EQ(run.status, 2) << run.err;
  auto summary = lumivane::report::readSummary(toolstest::readFile(s.path("rerun/summary.json")));
  ASSERT_TRUE(summary.has_value()) << run.err;
  std::vector<std::string> ran;
  // The path is compared here, not the name, because a name has its unusual characters replaced.
  for (const auto& o : summary->orders) ran.push_back(o.work);
  EXPECT_EQ(ran, works);

  struct Case {
    std::string name, list;
    int status;
    std::string says;
  };
  // A list of "-" stands for a file that is not written. The text a.json has no closing NUL, which
  // is how a list cut off in the middle is recognised.
  const Case cases[] = {
      {"nothing to rerun", "", 0, "nothing to rerun: " + s.path("empty/failed.nul") + " lists no work orders"},
      {"cut short", "a.json", 2, "cut short"},
      {"missing", "-", 2, "--rerun " + s.path("missing/failed.nul")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder names must agree with the paths spelled out in the expected messages above.
    const std::string report = c.list.empty() ? "empty" : c.list == "-" ? "missing" : "short";
    // The folder is made in the missing case too, so that the list alone is absent.
    std::filesystem::create_directories(s.path(report));
    if (c.list != "-") toolstest::writeFile(s.path(report + "/failed.nul"), c.list);
    run = toolstest::runTool("lumivane-run", {"--report", s.path(report + "-rerun"), "--rerun", s.path(report)},
                             s.dir.path());
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.says));
    EXPECT_FALSE(std::filesystem::exists(s.path(report + "-rerun"))) << "no report for a batch that never ran";
  }
}

// Orders that end before a browser runs: one whose budget breaks the work
// order's rules is refused before anything is served; one whose browser
// cannot start could not complete. Neither keeps a result or a verdict.
TEST(RunCli, OrdersThatEndBeforeABrowserRuns) {
  struct Case {
    std::int64_t timeoutMs;
    std::string browser;
    std::string verdict, says;
  };
  // A budget of 500 ms breaks the rules, so its browser path does not matter; 10000 ms is
  // accepted, and the run gets as far as starting a browser that is not there.
  const Case cases[] = {
      {500, "/usr/bin/chromium", "refused", "work order refused"},
      {10000, "/nonexistent/chromium", "error", "browser observation could not complete"},
  };
  for (const auto& c : cases) {
    toolstest::Workspace ws;
    auto work = lumivane::workorder::buildWork(ws.request).value().work;
    // Set after buildWork, so the budget reaches the tool through the written file and it is the
    // tool that has to refuse it.
    work.timeoutMs = c.timeoutMs;
    const std::string path = ws.tmp.path() + "/order.json";
    ASSERT_TRUE(lumivane::workorder::writeWork(path, work).has_value());
    const std::string report = ws.tmp.path() + "/report";
    const auto run = toolstest::runTool(
        "lumivane-run", {"--report", report, "--frontend", ws.front, "--browser", c.browser, path}, ws.tmp.path());
    EXPECT_EQ(run.status, 2) << run.err;
    auto summary = lumivane::report::readSummary(toolstest::readFile(report + "/summary.json"));
    ASSERT_TRUE(summary.has_value());
    ASSERT_EQ(summary->orders.size(), 1u);
    EXPECT_EQ(summary->orders[0].verdict, c.verdict);
    EXPECT_THAT(summary->orders[0].error, HasSubstr(c.says));
    // The order's folder exists and keeps the same explanation that the summary gives.
    EXPECT_THAT(toolstest::readFile(report + "/orders/order/stderr.txt"), HasSubstr(c.says));
    EXPECT_FALSE(std::filesystem::exists(report + "/orders/order/result.json"));
    EXPECT_FALSE(std::filesystem::exists(report + "/orders/order/verdict.json"));
  }
}

}  // namespace
