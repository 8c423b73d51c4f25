// Reviewing and approving from a report through the built tools, with the
// fixture game in the real browser: a title drawn in another colour is one
// change across every frame of three orders; lumivane-approve approves one
// order, then the change, from that report without running anything, after
// which reruns pass for what was approved and still fail for the rest, from
// lumivane-run's report and from lumivane-report's gathering of it; an
// order that failed another check and one whose frame was altered after
// its run are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "lumivane/report/summary.hpp"
#include "support/fixture_game_order.hpp"

namespace {

namespace fs = std::filesystem;
using lumivane::report::OrderOutcome;
using lumivane::report::Summary;
using ::testing::HasSubstr;

constexpr const char* kRecolouredTitle = "\nh1 { color: #4ad0ff !important; text-shadow: none !important; }\n";
constexpr const char* kHidden = "\n* { visibility: hidden !important; }\n";

class Review {
 public:
  Review() {
    dir_ = std::move(platform::TempDir::create(platform::tempDirectory(), "approve-run-test-").value());
    fs::create_directories(tmp());
    // Three orders of one build, each its own baseline key (its own book),
    // the same orders of a build with the title recoloured, and one whose
    // screen shows nothing.
    for (std::uint64_t i = 0; i < 3; ++i) {
      const std::string n = std::to_string(i + 1);
      add("steady" + n, "", 31 + i);
      add("changed" + n, kRecolouredTitle, 31 + i);
    }
    add("hidden", kHidden, 40);
  }

  const std::string& root() const { return dir_.path(); }
  std::string tmp() const { return root() + "/tmp"; }
  std::string baseline() const { return root() + "/baseline"; }
  std::string report(const std::string& name) const { return root() + "/" + name; }

  Summary run(const std::string& report, const std::vector<std::string>& names, bool update = false) {
    std::vector<std::string> args{"--jobs", "2", "--report", this->report(report), "--baseline", baseline()};
    if (update) args.push_back("--update-baseline");
    for (const auto& n : names) args.push_back(orders_.at(n).work());
    const auto r = toolstest::runTool("lumivane-run", args, root());
    auto summary = lumivane::report::readSummary(toolstest::readFile(this->report(report) + "/summary.json"));
    EXPECT_TRUE(summary.has_value()) << r.err;
    return summary.value_or(Summary{});
  }

  // lumivane-report over the outcomes in `from`, judged against the baseline as it now is.
  Summary gather(const std::string& report, const std::string& from, const std::vector<std::string>& names) {
    std::vector<std::string> args{"--out", this->report(report), "--baseline", baseline()};
    for (const auto& n : names) args.insert(args.end(), {"--orders", orders_.at(n).work()});
    args.push_back(this->report(from));
    const auto r = toolstest::runTool("lumivane-report", args, root());
    auto summary = lumivane::report::readSummary(toolstest::readFile(this->report(report) + "/summary.json"));
    EXPECT_TRUE(summary.has_value()) << r.err;
    return summary.value_or(Summary{});
  }

  toolstest::Run approve(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--baseline", baseline()};
    all.insert(all.end(), args.begin(), args.end());
    return toolstest::runTool("lumivane-approve", all, root());
  }

 private:
  void add(const std::string& name, const std::string& css, std::uint64_t bookId) {
    auto edit = [css](const std::string& game) {
      if (!css.empty()) std::ofstream(game + "/game.css", std::ios::app) << css;
    };
    orders_.emplace(name,
                    toolstest::FixtureGameOrder(root(), name, "index.html", edit, {.events = 3, .bookId = bookId}));
  }

  platform::TempDir dir_;
  std::map<std::string, toolstest::FixtureGameOrder> orders_;
};

std::map<std::string, OrderOutcome> byName(const Summary& s) {
  std::map<std::string, OrderOutcome> by;
  for (const auto& o : s.orders) by[o.name] = o;
  return by;
}

std::string said(const OrderOutcome& o) {
  std::string out = o.verdict + (o.error.empty() ? "" : ": " + o.error) + "\n";
  for (const auto& d : o.differences) out += d.check + ": " + d.text + "\n";
  return out;
}

bool failsOnly(const OrderOutcome& o, const std::string& check) { return o.failing == std::vector<std::string>{check}; }

TEST(ApproveRun, OneChangeReviewedOnceThenApprovedByOrderAndByChange) {
  Review review;
  toolstest::ScopedTmpdir privateTmp(review.tmp());
  const auto approved = byName(review.run("approved", {"steady1", "steady2", "steady3"}, true));
  for (const auto& [name, o] : approved) EXPECT_EQ(o.verdict, "passed") << name << ": " << said(o);

  // The recoloured title on every frame of three orders is one change.
  const Summary reviewed = review.run("review", {"changed1", "changed2", "changed3", "hidden"});
  auto orders = byName(reviewed);
  std::int64_t frames = 0;
  for (const char* name : {"changed1", "changed2", "changed3"}) {
    EXPECT_TRUE(failsOnly(orders[name], "visual.baseline")) << name << ": " << said(orders[name]);
    EXPECT_FALSE(orders[name].changes.empty()) << name;
    frames += static_cast<std::int64_t>(orders[name].changes.size());
  }
  ASSERT_EQ(reviewed.changes.size(), 1u);
  const auto& change = reviewed.changes.front();
  EXPECT_EQ(change.orderCount, 3);
  EXPECT_EQ(change.frameCount, frames);
  EXPECT_THAT(change.summary, HasSubstr(" pixels differ within x "));
  const std::string verdict = toolstest::readFile(review.report("review") + "/orders/changed2/verdict.json");
  EXPECT_THAT(verdict, HasSubstr("\"change\":\"" + change.change + "\""));
  const std::string index = toolstest::readFile(review.report("review") + "/index.html");
  EXPECT_THAT(index, HasSubstr(change.summary + ": " + std::to_string(frames) + " frames of 3 orders"));
  EXPECT_THAT(index, HasSubstr("href=\"orders/changed3/baseline-diff/" + change.frames.back().frame + "\""));

  // One order approved from the report: a rerun passes it and still fails the next.
  const auto one = review.approve({"--report", review.report("review"), "--order", "changed1"});
  EXPECT_EQ(one.status, 0) << one.out << one.err;
  EXPECT_THAT(one.out, HasSubstr("approved changed1: "));
  auto rerun = byName(review.run("rerun-order", {"changed1", "changed2"}));
  EXPECT_EQ(rerun["changed1"].verdict, "passed") << said(rerun["changed1"]);
  EXPECT_TRUE(failsOnly(rerun["changed2"], "visual.baseline")) << said(rerun["changed2"]);

  // Gathered by lumivane-report, the same outcomes show the same change on
  // the orders not yet approved. The change approved from that report:
  // every order showing it but the one whose frame was altered since.
  const Summary gathered = review.gather("gathered", "review", {"changed1", "changed2", "changed3"});
  ASSERT_EQ(gathered.changes.size(), 1u);
  EXPECT_EQ(gathered.changes.front().change, change.change);
  EXPECT_EQ(gathered.changes.front().orderCount, 2);
  const std::string altered = review.report("gathered") + "/orders/changed3/frames/" + change.frames.back().frame;
  // A file of its own: the report keeps equal pictures as links to one file.
  const std::string bytes = toolstest::readFile(altered);
  fs::remove(altered);
  toolstest::writeFile(altered, bytes + "altered");
  const auto byChange = review.approve({"--report", review.report("gathered"), "--change", change.change});
  EXPECT_EQ(byChange.status, 1) << byChange.out << byChange.err;
  EXPECT_THAT(byChange.out, HasSubstr("approved changed2: "));
  EXPECT_THAT(byChange.out, HasSubstr("refused changed3: its files do not match its run record: "));
  rerun = byName(review.run("rerun-change", {"changed2", "changed3"}));
  EXPECT_EQ(rerun["changed2"].verdict, "passed") << said(rerun["changed2"]);
  EXPECT_TRUE(failsOnly(rerun["changed3"], "visual.baseline")) << said(rerun["changed3"]);

  EXPECT_TRUE(fs::is_empty(review.tmp())) << "the runs left something in the temp dir";
}

TEST(ApproveRun, RefusesWhatApprovingCannotSettle) {
  Review review;
  toolstest::ScopedTmpdir privateTmp(review.tmp());
  const auto orders = byName(review.run("review", {"hidden", "steady1"}));
  ASSERT_EQ(orders.at("hidden").verdict, "failed") << said(orders.at("hidden"));

  // An order that failed more than its baseline, and a verdict rewritten to
  // say otherwise, are refused; nothing goes into the baseline.
  const std::string verdictPath = review.report("review") + "/orders/steady1/verdict.json";
  std::string verdict = toolstest::readFile(verdictPath);
  verdict.replace(verdict.find("\"status\":\"pass\""), 15, "\"status\":\"fail\"");
  toolstest::writeFile(verdictPath, verdict);
  const auto refused = review.approve({"--report", review.report("review"), "--all-passing"});
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
  EXPECT_THAT(refused.out, HasSubstr("refused hidden: it failed visual.presented"));
  EXPECT_THAT(refused.out, HasSubstr("refused steady1: verdict.json does not say what its files show"));
  EXPECT_FALSE(fs::exists(review.baseline() + "/baseline.json"));

  // A summary edited to name an order by a path leads nowhere outside the report.
  const std::string edited = review.report("edited");
  fs::create_directories(edited + "/orders");
  std::string summary = toolstest::readFile(review.report("review") + "/summary.json");
  const std::string steady = "\"name\":\"steady1\"";
  ASSERT_NE(summary.find(steady), std::string::npos);
  summary.replace(summary.find(steady), steady.size(), "\"name\":\"../../review/orders/steady1\"");
  toolstest::writeFile(edited + "/summary.json", summary);

  // A report it cannot read, or a name it does not hold, refuses the command.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {"no report", {"--report", review.root() + "/none", "--all-passing"}, "summary.json"},
      {"unknown order", {"--report", review.report("review"), "--order", "nobody"}, "the report has no order nobody"},
      {"unknown change", {"--report", review.report("review"), "--change", "0123456789abcdef"}, "no change"},
      {"nothing named", {"--report", review.report("review")}, "nothing to approve"},
      {"an order named by a path", {"--report", edited, "--all-passing"}, "no folder of it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = review.approve(c.args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says));
  }
  EXPECT_TRUE(fs::is_empty(review.tmp())) << "the runs left something in the temp dir";
}

}  // namespace
