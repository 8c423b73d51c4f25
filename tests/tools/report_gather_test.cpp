// lumivane-report over what one real lumivane-run batch of three orders
// left, rearranged as the machines of a release would return it: shards of
// a report, a job's results tree, a lost shard, results mixed up between
// orders, outcomes that belong to no order, an order run twice, files that
// lead out of their folder. One batch feeds every gathering; the refusals
// need no browser at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "lumivane/plan/payout_tiers.hpp"
#include "lumivane/plan/planner.hpp"
#include "lumivane/report/release_verdict.hpp"
#include "lumivane/report/summary.hpp"
#include "lumivane/verdict/run_record.hpp"
#include "platform/hash.hpp"
#include "support/report_tally.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using lumivane::report::ReleaseVerdict;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The position in this list matters: it gives each order its book (17, 18, 19), makes gamma at
// index 2 the one with the bonus, and is the index the checks use into the summary's orders.
const char* const kOrders[] = {"alpha", "beta", "gamma"};

// orders/ with the fixture game as orders/frontend and three orders of
// different books (so their results differ), run once by lumivane-run into
// run/, and a plan naming the same three orders.
class Release {
 public:
  // Only lays out the inputs. run() does not exist until the test has run the batch, and outcome()
  // is of use only after that.
  Release() {
    dir_ = std::move(platform::TempDir::create(platform::tempDirectory(), "report-gather-test-").value());
    fs::create_directories(orders());
    fs::create_directories(tmp());
    fs::copy(std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/game", orders() + "/frontend",
             fs::copy_options::recursive);
    // The plan as lumivane-plan would write it for these books: a library
    // with a tier no book reaches, and gamma's book the only one with a bonus.
    lumivane::plan::Plan plan;
    plan.tiersX100 = lumivane::plan::kDefaultTiersX100;
    plan.profiles = {roundfixture::sampleProfile().name};
    lumivane::plan::ModeLibrary library;
    library.mode = "base";
    library.costX100 = "100";
    library.eventTypes = {{"reveal", 9, 3}, {"bonus", 1, 1}, {"finalWin", 3, 3}};
    // The three tiers end differently in the first case: "1x to 5x" is expected as reached, "100x
    // and over" as missed, and "0", whose number is 0, in neither list.
    library.tiers = {{"0", 0}, {"1x to 5x", 3}, {"100x and over", 1}};
    plan.library.push_back(library);
    // Both the id and the length passed to bookText grow with i: alpha gets bookText(3, 17), beta
    // bookText(4, 18) and gamma bookText(5, 19). Were the books alike, swapping results between
    // orders could go unnoticed.
    for (std::size_t i = 0; i < std::size(kOrders); ++i) {
      const std::uint64_t id = 17 + i;
      const std::string book = root() + "/book-" + std::to_string(id) + ".json";
      toolstest::writeFile(book, roundfixture::bookText(3 + i, id));
      lumivane::workorder::Request req;
      req.frontendDir = orders() + "/frontend";
      req.entry = "index.html";
      req.bookPath = book;
      req.scenario.inputs = roundfixture::sampleInputs();
      req.scenario.selection = roundfixture::sampleSelection(id);
      req.scenario.profile = roundfixture::sampleProfile();
      // The fixture game declares no controls beyond the replay itself.
      req.scenario.profile.actions = std::vector<std::string>{};
      auto built = lumivane::workorder::buildWork(req);
      // Errors are thrown because a constructor cannot use the ASSERT macros, which return from
      // the function they are in.
      if (!built) throw std::runtime_error(built.error().text());
      if (auto w = lumivane::workorder::writeWork(work(kOrders[i]), built->work); !w) {
        throw std::runtime_error(w.error().text());
      }
      lumivane::plan::PlannedBook planned;
      planned.mode = "base";
      planned.bookId = std::to_string(id);
      // In hundredths this is 1.5x, which puts each of the books in the tier "1x to 5x" and leaves
      // the top tier without one.
      planned.payoutX100 = "150";
      // The bonus exists only here in the plan, not in the fixture game's run. Coverage can
      // therefore be tested for an event that is planned and never seen on screen, and for one
      // lost together with its single order.
      planned.eventTypes = i == 2 ? std::vector<std::string>{"reveal", "bonus", "finalWin"}
                                  : std::vector<std::string>{"reveal", "finalWin"};
      // Relative to the plan's folder, so "../orders/alpha.json" is the very file work("alpha")
      // names. Cases that gather from the plan and cases that gather from the orders folder thus
      // speak of the same work orders.
      planned.orders.push_back(std::string("../orders/") + kOrders[i] + ".json");
      plan.books.push_back(planned);
    }
    fs::create_directories(root() + "/plan");
    toolstest::writeFile(root() + "/plan/plan.json", lumivane::plan::encodePlan(plan));
  }

  const std::string& root() const { return dir_.path(); }
  std::string orders() const { return root() + "/orders"; }
  std::string work(const std::string& name) const { return orders() + "/" + name + ".json"; }
  std::string run() const { return root() + "/run"; }
  std::string outcome(const std::string& name) const { return run() + "/orders/" + name; }
  std::string tmp() const { return root() + "/tmp"; }

 private:
  platform::TempDir dir_;
};

// Creates the parents of `to`, and the copy creates `to` itself. Links are copied as links, not
// followed. Cases damage such copies only, so the batch's own results stay intact for the next
// case.
void copyTree(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// What a case expects of the release verdict; `notPassed` are the orders
// whose summary verdict is not "passed", which failed.txt lists too.
struct Expect {
  // The defaults describe a release that passes, so a case that expects no trouble gives just {}.
  int exit = 0;
  // The names are compared in sequence, so they have to be listed in the order of kOrders.
  std::vector<std::string> notPassed, missing, flaky, duplicate;
  std::size_t unbound = 0;
};

struct Case {
  const char* name;
  // Lays out the outcomes under `scratch` and gives the folders to gather.
  std::function<std::vector<std::string>(const Release&, const std::string& scratch)> outcomes;
  Expect expect;
  // Passes the plan's folder instead of the orders' folder. Cases that check coverage need it,
  // since the library to be covered is in the plan.
  bool fromPlan = false;
  // Further checks on the report in `out`.
  std::function<void(const Release&, const std::string& out)> check = nullptr;
  // Gathered by an ordinary user, for whom a folder's permissions hold.
  bool unprivileged = false;
};

// lumivane-report run by an ordinary user: as root, with root's uid but
// none of its capabilities (setpriv), so that a folder of mode 000 is
// unreadable to it as to anyone else.
toolstest::Run gatherAsOrdinaryUser(const std::vector<std::string>& args, const std::string& scratch) {
  // A user who is not root is already held by folder permissions and needs no wrapper.
  if (::geteuid() != 0) return toolstest::runTool("lumivane-report", args, scratch);
  const std::string tool = std::string(LUMIVANE_BINARY_DIR) + "/bin/lumivane-report";
  // A program started by root gets its capabilities from the inheritable and the bounding set, so
  // both are emptied. The "--" ends setpriv's own options, so that those of the tool, such as
  // --out, are left to the tool.
  std::vector<std::string> argv{"setpriv", "--bounding-set=-all", "--inh-caps=-all", "--", tool};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child's output goes to files in `scratch`, the folder that finishTool is given along
    // with the pid.
    const int out = ::open((scratch + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open((scratch + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child leaves by _exit, which runs no exit handlers and does not flush the test's
    // buffered output a second time. 127 is the status a shell uses for a command it could not
    // run.
    if (out < 0 || err < 0) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // execv wants a list of pointers that ends with null. They point into the strings of `argv`,
    // which must therefore not change once the list is built.
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execv("/usr/bin/setpriv", raw.data());
    ::_exit(127);
  }
  return toolstest::finishTool(pid, scratch);
}

// Every file in `dir` and below, by name, that is not readable by all.
std::vector<std::string> notReadableByAll(const std::string& dir) {
  // Gives the paths rather than a yes or no, so that a failed expectation names the files. A link
  // to a file is judged by the permissions of its target, since status() follows links.
  std::vector<std::string> closed;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && (e.status().permissions() & fs::perms::others_read) == fs::perms::none) {
      closed.push_back(e.path().string());
    }
  }
  return closed;
}

// Turns a passing outcome into one that did not complete. Gives an empty string when it worked and
// the reason when it did not, so callers compare the answer with "". The run.json beside the
// result is left as it was.
std::string editResult(const std::string& dir) {
  const std::string path = dir + "/result.json";
  std::string result = toolstest::readFile(path);
  const auto at = result.find("\"completed\":true");
  if (at == std::string::npos) return "no completed member in " + path;
  // 16 is the length of "completed":true with its quotes: 11 for the quoted name, 1 for the colon
  // and 4 for the value. Only the first occurrence is changed.
  result.replace(at, 16, "\"completed\":false");
  toolstest::writeFile(path, result);
  return "";
}

// The browser runs once, before the table. Each case then copies that batch into a scratch folder
// of its own, rearranges or damages the copy, and has lumivane-report gather it. The loop at the
// end makes the checks common to all cases and then calls the case's own.
TEST(ReportGather, OneBatchGatheredInEveryArrangement) {
  Release release;
  std::vector<std::string> args{"--jobs", "3", "--report", release.run()};
  for (const char* name : kOrders) args.push_back(release.work(name));
  // The private temp folder is wanted for this one run, so it lives in a lambda that ends with the
  // run. The check below can then tell that whatever is in the folder came from the batch.
  const auto ran = [&] {
    toolstest::ScopedTmpdir privateTmp(release.tmp());
    return toolstest::runTool("lumivane-run", args, release.root());
  }();
  // Every case is built from this batch, so nothing further can be learned once it has failed.
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(fs::is_empty(release.tmp())) << "a browser profile or lock directory was left behind";

  const Case cases[] = {
      {"two shards, one a report and one a job's results tree, give one verdict",
       [](const Release& r, const std::string& s) {
         copyTree(r.run(), s + "/shard0");
         fs::remove_all(s + "/shard0/orders/gamma");
         // gamma now lies two levels below the folder that is passed, under a name that says
         // nothing of the order. The outcome has to be found by searching downwards and matched by
         // its content.
         copyTree(r.outcome("gamma"), s + "/pods/results/0");
         return std::vector<std::string>{s + "/shard0", s + "/pods"};
       },
       {},
       true,
       [](const Release& r, const std::string& out) {
         // The same summary.json is read in two ways: as a release verdict here, and as a plain
         // summary of orders in other cases.
         auto verdict = lumivane::report::readReleaseVerdict(toolstest::readFile(out + "/summary.json"));
         ASSERT_TRUE(verdict.has_value());
         ASSERT_EQ(verdict->coverage.size(), 1u);
         const auto& c = verdict->coverage[0];
         EXPECT_EQ(c.profile, "desktop");
         // Sequence counts here as well: the event types are expected in the order the plan's
         // library lists them.
         EXPECT_THAT(c.eventTypesReached, ElementsAreArray({"reveal", "bonus", "finalWin"}));
         EXPECT_THAT(c.eventTypesMissed, IsEmpty());
         EXPECT_THAT(c.tiersReached, ElementsAreArray({"1x to 5x"}));
         EXPECT_THAT(c.tiersMissed, ElementsAreArray({"100x and over"}));
         // The frames showed every event the runs had; the plan's bonus was
         // in no run, so no frame shows it.
         EXPECT_THAT(c.eventTypesOnScreen, ElementsAreArray({"reveal", "finalWin"}));
         EXPECT_THAT(c.eventTypesOnlyPresented, ElementsAreArray({"bonus"}));
         EXPECT_THAT(c.tiersOnScreen, ElementsAreArray({"1x to 5x"}));
         EXPECT_THAT(c.tiersOnlyPresented, IsEmpty());
         const std::string junit = toolstest::readFile(out + "/junit.xml");
         EXPECT_THAT(junit, HasSubstr("tests=\"3\""));
         EXPECT_THAT(junit, HasSubstr("failures=\"0\" errors=\"0\""));
         const std::string page = toolstest::readFile(out + "/index.html");
         ASSERT_NE(page.find("Release verdict"), std::string::npos);
         // A position in the page stands for what the reader sees first: the verdict's text has to
         // come before the table of orders.
         EXPECT_LT(page.find("Release verdict"), page.find("class=\"orders\"")) << "the page leads with the verdict";
         for (const char* name : kOrders) {
           SCOPED_TRACE(name);
           const std::string verdict = toolstest::readFile(out + "/orders/" + name + "/verdict.json");
           EXPECT_THAT(verdict, HasSubstr("\"id\":\"binding.run\",\"status\":\"pass\""));
           EXPECT_TRUE(fs::exists(out + "/orders/" + name + "/screenshot.png"));
           // A passing outcome's frames are judged, then not kept; its page says so.
           EXPECT_FALSE(fs::exists(out + "/orders/" + name + "/frames"));
           EXPECT_THAT(toolstest::readFile(out + "/orders/" + name + "/index.html"),
                       HasSubstr("frames were judged and not kept"));
           EXPECT_THAT(page, HasSubstr(std::string("<a href=\"orders/") + name + "/index.html\">"));
         }
         (void)r;
       }},
      {"a pod whose run printed no result fails its order with what the job said",
       [](const Release& r, const std::string& s) {
         copyTree(r.run(), s + "/shard0");
         fs::remove_all(s + "/shard0/orders/gamma");
         const std::string pod = s + "/pods/results/2";
         copyTree(r.outcome("gamma"), pod);
         fs::remove(pod + "/result.json");
         toolstest::writeFile(pod + "/failure.json", "{\"status\":2,\"error\":\"context deadline exceeded\"}");
         // Its record names no result, as a job's does when none was printed.
         auto record = lumivane::verdict::decodeRunRecord(toolstest::readFile(pod + "/run.json"));
         // EXPECT and an if stand in for ASSERT, which returns without a value and so cannot be
         // used in a lambda that returns the folders.
         EXPECT_TRUE(record.has_value());
         if (record) {
           // With the digest left in, the record would name a result that is not there, which is a
           // different failure from a job that never printed one.
           record->resultSha256.clear();
           toolstest::writeFile(pod + "/run.json", lumivane::verdict::writeRunRecord(*record));
         }
         return std::vector<std::string>{s + "/shard0", s + "/pods"};
       },
       {.exit = 1, .notPassed = {"gamma"}},
       false,
       [](const Release&, const std::string& out) {
         auto summary = lumivane::report::readSummary(toolstest::readFile(out + "/summary.json"));
         ASSERT_TRUE(summary.has_value());
         // Index 2 is gamma. Its outcome exists, so the order counts as run and is not missing:
         // the loop expects 3 planned, 3 ran and 2 passed.
         EXPECT_THAT(summary->orders[2].error, HasSubstr("context deadline exceeded"));
         EXPECT_THAT(toolstest::readFile(out + "/index.html"), HasSubstr("<h3>Did not pass</h3>"));
       }},
      {"a lost shard names its order missing",
       [](const Release& r, const std::string& s) {
         copyTree(r.run(), s + "/shard0");
         // The copied report still has the summary.json that lumivane-run wrote for all three
         // orders. gamma is expected missing all the same, so what counts is the outcome folders
         // found, not what a shard's summary says.
         fs::remove_all(s + "/shard0/orders/gamma");
         return std::vector<std::string>{s + "/shard0"};
       },
       {.exit = 1, .notPassed = {"gamma"}, .missing = {"gamma"}},
       true,
       [](const Release&, const std::string& out) {
         // A missing order counts as a failure in the JUnit file, not as an error.
         EXPECT_THAT(toolstest::readFile(out + "/junit.xml"), HasSubstr("failures=\"1\" errors=\"0\""));
         // What only the lost order would have shown is not covered.
         auto verdict = lumivane::report::readReleaseVerdict(toolstest::readFile(out + "/summary.json"));
         ASSERT_TRUE(verdict.has_value());
         ASSERT_EQ(verdict->coverage.size(), 1u);
         EXPECT_THAT(verdict->coverage[0].eventTypesMissed, ElementsAreArray({"bonus"}));
         EXPECT_THAT(toolstest::readFile(out + "/index.html"), HasSubstr("Coverage of the library"));
       }},
      {"outcomes are bound by digest, not by folder name",
       [](const Release& r, const std::string& s) {
         // alpha and beta lie under each other's names and gamma under a number. Each run record
         // still carries the digest of its own work order, so all three are expected to pass.
         copyTree(r.outcome("alpha"), s + "/results/beta");
         copyTree(r.outcome("beta"), s + "/results/alpha");
         copyTree(r.outcome("gamma"), s + "/results/7");
         return std::vector<std::string>{s + "/results"};
       },
       {}},
      {"a result swapped between two orders fails both",
       [](const Release& r, const std::string& s) {
         copyTree(r.run(), s + "/report");
         // The results trade places by way of a third name, while each run.json stays where it
         // was. Each record then sits beside a result other than the one it was written for.
         fs::rename(s + "/report/orders/alpha/result.json", s + "/swap");
         fs::rename(s + "/report/orders/beta/result.json", s + "/report/orders/alpha/result.json");
         fs::rename(s + "/swap", s + "/report/orders/beta/result.json");
         return std::vector<std::string>{s + "/report"};
       },
       {.exit = 1, .notPassed = {"alpha", "beta"}},
       false,
       [](const Release&, const std::string& out) {
         EXPECT_THAT(toolstest::readFile(out + "/orders/alpha/verdict.json"),
                     HasSubstr("\"id\":\"binding.run\",\"status\":\"fail\""));
         // A failing outcome keeps its frames, shown on its page, as files
         // of the report's own: none is still a link to the outcome's, and
         // frames of equal bytes are one file however many outcomes have them.
         const std::string scratch = fs::path(out).parent_path().string();
         EXPECT_TRUE(fs::exists(out + "/orders/alpha/frames"));
         // Maps the bytes of a frame to the inodes that hold them. Kept frames with equal bytes
         // should share one inode, across alpha and beta too, which the loop below checks as a set
         // of size 1.
         std::map<std::string, std::set<ino_t>> filesByBytes;
         for (const char* name : {"alpha", "beta"}) {
           for (const auto& frame : fs::directory_iterator(out + "/orders/" + name + "/frames")) {
             struct stat kept {
             }, given{};
             const std::string source =
                 scratch + "/report/orders/" + name + "/frames/" + frame.path().filename().string();
             // stat follows links, so a symbolic link left in the report would show the inode of
             // the outcome's file, just as a hard link to it would. The one comparison of inodes
             // catches both.
             ASSERT_EQ(::stat(frame.path().c_str(), &kept), 0);
             ASSERT_EQ(::stat(source.c_str(), &given), 0);
             EXPECT_NE(kept.st_ino, given.st_ino) << frame.path();
             filesByBytes[toolstest::readFile(frame.path())].insert(kept.st_ino);
           }
         }
         for (const auto& [bytes, files] : filesByBytes) EXPECT_EQ(files.size(), 1u);
         EXPECT_THAT(toolstest::readFile(out + "/orders/alpha/index.html"), HasSubstr("class=\"filmstrip\""));
       }},
      {"outcomes without a run record or naming no known order are unbound",
       [](const Release& r, const std::string& s) {
         copyTree(r.run(), s + "/report");
         // The folder's name holds markup so that the page can be checked for escaping: it has to
         // show up as &lt;i&gt; and not as a tag.
         copyTree(r.outcome("alpha"), s + "/extra/no-record<i>");
         fs::remove(s + "/extra/no-record<i>/run.json");
         // A folder behind a link may lie anywhere: it is not read at all.
         copyTree(r.outcome("gamma"), s + "/elsewhere");
         fs::create_directory_symlink(s + "/elsewhere", s + "/extra/linked");
         copyTree(r.outcome("beta"), s + "/extra/other-order");
         std::string record = toolstest::readFile(s + "/extra/other-order/run.json");
         const std::string digest = lumivane::Digest(toolstest::readFile(r.work("beta")));
         // Only the work order's digest is exchanged, for that of a text no order has. The record
         // still decodes, and it is the lookup of its order that finds nothing.
         record.replace(record.find(digest), digest.size(), lumivane::Digest("another order"));
         toolstest::writeFile(s + "/extra/other-order/run.json", record);
         return std::vector<std::string>{s + "/report", s + "/extra"};
       },
       {.exit = 1, .unbound = 3},
       false,
       [](const Release&, const std::string& out) {
         // The three orders themselves all pass here. The exit of 1 comes from the three unbound
         // outcomes alone: the one without a record, the link and the one of another order.
         const std::string page = toolstest::readFile(out + "/index.html");
         EXPECT_THAT(page, HasSubstr("no-record&lt;i&gt;: run.json: no run record"));
         EXPECT_THAT(page, HasSubstr("linked: a symbolic link"));
         EXPECT_THAT(page, HasSubstr("which no known order has"));
       }},
      {"an order with a passing and a failing outcome is flaky",
       [](const Release& r, const std::string& s) {
         copyTree(r.run(), s + "/report");
         copyTree(r.outcome("alpha"), s + "/rerun/results/0");
         EXPECT_EQ(editResult(s + "/rerun/results/0"), "");
         // gamma's second outcome passes like its first, so gamma is a duplicate and not flaky.
         // alpha has one of each kind and is both.
         copyTree(r.outcome("gamma"), s + "/rerun/results/1");
         return std::vector<std::string>{s + "/report", s + "/rerun"};
       },
       {.exit = 1, .notPassed = {"alpha"}, .flaky = {"alpha"}, .duplicate = {"alpha", "gamma"}},
       false,
       [](const Release&, const std::string& out) {
         // The order's folder shows the outcome that failed; the other is kept beside it.
         EXPECT_THAT(toolstest::readFile(out + "/orders/alpha/result.json"), HasSubstr("\"completed\":false"));
         EXPECT_THAT(toolstest::readFile(out + "/orders/alpha/outcome-2/result.json"), HasSubstr("\"completed\":true"));
         EXPECT_TRUE(fs::exists(out + "/orders/gamma/outcome-2/verdict.json"));
         // Each page links every outcome of its order.
         const std::string shown = toolstest::readFile(out + "/orders/alpha/index.html");
         EXPECT_THAT(shown, HasSubstr("href=\"outcome-2/index.html\""));
         EXPECT_THAT(toolstest::readFile(out + "/orders/alpha/outcome-2/index.html"),
                     HasSubstr("href=\"../index.html\""));
         EXPECT_THAT(toolstest::readFile(out + "/orders/gamma/index.html"), HasSubstr("href=\"outcome-2/index.html\""));
       }},
      {"a trace that is there and cannot be read never passes, and is named",
       [](const Release& r, const std::string& s) {
         copyTree(r.run(), s + "/report");
         // The JSON breaks off inside an open array, so the trace exists but does not parse.
         toolstest::writeFile(s + "/report/orders/beta/trace.json", "{\"phases\":[");
         return std::vector<std::string>{s + "/report"};
       },
       {.exit = 1, .notPassed = {"beta"}},
       false,
       [](const Release&, const std::string& out) {
         auto summary = lumivane::report::readSummary(toolstest::readFile(out + "/summary.json"));
         ASSERT_TRUE(summary.has_value());
         // An outcome that could not be judged is an error rather than a failed check, but it
         // counts as not passed and turns the exit to 1 like any other.
         EXPECT_EQ(summary->orders[1].verdict, lumivane::report::kError);
         EXPECT_THAT(summary->orders[1].error, HasSubstr("trace.json: "));
         EXPECT_THAT(toolstest::readFile(out + "/orders/beta/index.html"), HasSubstr("Not shown: "));
       }},
      {"a file linked out of its folder, over its cap or truncated never passes",
       [](const Release& r, const std::string& s) {
         copyTree(r.run(), s + "/report");
         // The picture itself is untouched and the link leads to it, so the only thing wrong is
         // that the file lies outside the outcome's folder.
         fs::rename(s + "/report/orders/alpha/screenshot.png", s + "/elsewhere.png");
         fs::create_symlink(s + "/elsewhere.png", s + "/report/orders/alpha/screenshot.png");
         // One byte over the limit, which makes the size the reason given and not the content,
         // although spaces are no result either.
         toolstest::writeFile(s + "/report/orders/beta/result.json", std::string(lumivane::MaxWorkBytes + 1, ' '));
         const std::string shot = s + "/report/orders/gamma/screenshot.png";
         // Half the file is still there under the right name, so it takes a comparison with what
         // the run record names to notice the loss.
         fs::resize_file(shot, fs::file_size(shot) / 2);
         return std::vector<std::string>{s + "/report"};
       },
       {.exit = 1, .notPassed = {"alpha", "beta", "gamma"}},
       false,
       [](const Release&, const std::string& out) {
         EXPECT_FALSE(fs::exists(out + "/orders/alpha/screenshot.png"));
         EXPECT_THAT(toolstest::readFile(out + "/orders/gamma/verdict.json"),
                     HasSubstr("screenshot: the run record names"));
         auto summary = lumivane::report::readSummary(toolstest::readFile(out + "/summary.json"));
         ASSERT_TRUE(summary.has_value());
         EXPECT_THAT(summary->orders[0].error, HasSubstr("screenshot.png: not inside the outcome's folder"));
         EXPECT_THAT(summary->orders[1].error, HasSubstr("result.json: over"));
       }},
      {"a shard's report inside the folders an artifact download wraps it in",
       [](const Release& r, const std::string& s) {
         // The report lies two levels below the folder passed, as
         // artifacts/shard-0/lumivane-report, and is expected to be found there with all its
         // orders passing.
         copyTree(r.run(), s + "/artifacts/shard-0/lumivane-report");
         return std::vector<std::string>{s + "/artifacts"};
       },
       {}},
      {"a record uploaded before its screenshot never passes",
       [](const Release& r, const std::string& s) {
         copyTree(r.run(), s + "/report");
         // run.json still names the screenshot, so the outcome contradicts its own record and the
         // check binding.run has to fail.
         fs::remove(s + "/report/orders/beta/screenshot.png");
         return std::vector<std::string>{s + "/report"};
       },
       {.exit = 1, .notPassed = {"beta"}},
       false,
       [](const Release&, const std::string& out) {
         auto summary = lumivane::report::readSummary(toolstest::readFile(out + "/summary.json"));
         ASSERT_TRUE(summary.has_value());
         EXPECT_THAT(summary->orders[1].failing, Contains("binding.run"));
       }},
      {"folders an ordinary user cannot read are named, not passed over",
       [](const Release& r, const std::string& s) {
         copyTree(r.run(), s + "/report");
         // A failing retry, and an outcome of no known order: neither may
         // vanish from the verdict because it could not be read.
         copyTree(r.outcome("alpha"), s + "/locked/retry");
         // The result has to be edited before the folder is closed, since nothing in it can be
         // opened afterwards.
         EXPECT_EQ(editResult(s + "/locked/retry"), "");
         copyTree(r.outcome("beta"), s + "/locked/listable/foreign");
         fs::permissions(s + "/locked/retry", fs::perms::none);
         // Listed but not searchable: its entries cannot be looked at.
         fs::permissions(s + "/locked/listable", fs::perms::owner_read);
         return std::vector<std::string>{s + "/report", s + "/locked"};
       },
       {.exit = 1, .unbound = 2},
       false,
       [](const Release&, const std::string& out) {
         const std::string scratch = fs::path(out).parent_path().string();
         auto verdict = lumivane::report::readReleaseVerdict(toolstest::readFile(out + "/summary.json"));
         ASSERT_TRUE(verdict.has_value());
         // Each unreadable folder is one entry. Nothing below `listable` can be looked at, so that
         // folder is named and not `foreign` inside it. The retry cannot be tied to alpha either,
         // so alpha stays passed and is not flaky.
         ASSERT_EQ(verdict->unbound.size(), 2u);
         std::vector<std::string> paths;
         for (const auto& u : verdict->unbound) {
           paths.push_back(u.path);
           EXPECT_THAT(u.why, HasSubstr("cannot be read: Permission denied"));
         }
         EXPECT_THAT(paths, ElementsAreArray({scratch + "/locked/listable", scratch + "/locked/retry"}));
         // The permissions are given back so that the scratch folder can be emptied and removed by
         // an ordinary user too.
         fs::permissions(scratch + "/locked/retry", fs::perms::owner_all);
         fs::permissions(scratch + "/locked/listable", fs::perms::owner_all);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scratch = platform::TempDir::create(release.root(), "case-").value();
    // The report goes beside the outcomes and not among them, since a report folder inside the
    // outcomes is refused.
    const std::string out = scratch.path() + "/out";
    std::vector<std::string> gatherArgs{"--out", out};
    if (c.fromPlan) {
      gatherArgs.insert(gatherArgs.end(), {"--plan", release.root() + "/plan"});
    } else {
      gatherArgs.insert(gatherArgs.end(), {"--orders", release.orders()});
    }
    // The outcome folders come last, as arguments without an option. Calling `outcomes` is also
    // what lays them out, so it has to happen before the tool is started.
    for (auto& o : c.outcomes(release, scratch.path())) gatherArgs.push_back(o);
    const auto gathered = c.unprivileged ? gatherAsOrdinaryUser(gatherArgs, scratch.path())
                                         : toolstest::runTool("lumivane-report", gatherArgs, scratch.path());
    EXPECT_EQ(gathered.status, c.expect.exit) << gathered.err;

    const std::string summaryText = toolstest::readFile(out + "/summary.json");
    auto verdict = lumivane::report::readReleaseVerdict(summaryText);
    auto summary = lumivane::report::readSummary(summaryText);
    ASSERT_TRUE(verdict.has_value() && summary.has_value()) << gathered.err;
    EXPECT_EQ(verdict->planned, 3);
    // A missing order lowers both counts, one that ran and failed only the second. The lost shard
    // gives 2 ran and 2 passed; the pod without a result gives 3 ran and 2 passed.
    EXPECT_EQ(verdict->ran, 3 - static_cast<std::int64_t>(c.expect.missing.size()));
    EXPECT_EQ(verdict->passed, 3 - static_cast<std::int64_t>(c.expect.notPassed.size()));
    EXPECT_EQ(verdict->exit, c.expect.exit);
    EXPECT_THAT(verdict->missing, ElementsAreArray(c.expect.missing));
    EXPECT_THAT(verdict->flaky, ElementsAreArray(c.expect.flaky));
    EXPECT_THAT(verdict->duplicate, ElementsAreArray(c.expect.duplicate));
    EXPECT_EQ(verdict->unbound.size(), c.expect.unbound);

    std::vector<std::string> notPassed;
    std::string failedList, failedNul;
    ASSERT_EQ(summary->orders.size(), 3u);
    for (const auto& o : summary->orders) {
      // Anything but passed goes on the lists, so orders that failed, ended in an error or are
      // missing are all there to be run again.
      if (o.verdict == lumivane::report::kPassed) continue;
      notPassed.push_back(o.name);
      // The full path of the work order is expected even when the orders came from the plan, which
      // names them as "../orders/alpha.json".
      failedList += release.work(o.name) + "\n";
      // The same list with NUL after each path, for paths that contain a newline. The NUL is built
      // as a string of length 1, because the literal "\0" would append nothing.
      failedNul += release.work(o.name) + std::string(1, '\0');
    }
    EXPECT_THAT(notPassed, ElementsAreArray(c.expect.notPassed)) << summaryText;
    EXPECT_EQ(toolstest::readFile(out + "/failed.txt"), failedList);
    EXPECT_EQ(toolstest::readFile(out + "/failed.nul"), failedNul);
    EXPECT_THAT(notReadableByAll(out), IsEmpty());
    for (const auto& e : fs::directory_iterator(out)) {
      EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "the gathering's own folder was left";
    }
    toolstest::expectOneTally(out, gathered.err);
    // Runs after the common checks, on a report known to have a readable summary. An ASSERT inside
    // `check` leaves only that function, and the loop goes on with the next case.
    if (c.check) c.check(release, out);
  }
}

// Inputs that cannot be gathered are refused before any report is written.
TEST(ReportGather, RefusesOrdersAndOutcomesItCannotRead) {
  toolstest::Workspace ws;
  const std::string dir = ws.tmp.path();
  toolstest::writeFile(dir + "/broken.json", "{\"schema\":1,");
  auto built = lumivane::workorder::buildWork(ws.request);
  ASSERT_TRUE(built.has_value());
  ASSERT_TRUE(lumivane::workorder::writeWork(dir + "/work.json", built->work).has_value());
  // This empty folder serves as valid outcomes in most cases, and also as a plan folder without a
  // plan and an orders folder without orders.
  fs::create_directories(dir + "/outcomes");
  struct Refusal {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  // Each case has one thing wrong and is otherwise complete, so the message can be tied to that
  // one cause. `says` is just the part of the message that names it.
  const Refusal cases[] = {
      {"no orders at all", {"--out", dir + "/out", dir + "/outcomes"}, "no orders"},
      {"a work order that does not decode",
       {"--out", dir + "/out", "--orders", dir + "/broken.json", dir + "/outcomes"},
       "not a work order"},
      {"a missing work order", {"--out", dir + "/out", "--orders", dir + "/none.json", dir + "/outcomes"}, "none.json"},
      {"a plan folder without plan.json",
       {"--out", dir + "/out", "--plan", dir + "/outcomes", dir + "/outcomes"},
       "plan.json"},
      {"a report folder inside the outcomes",
       {"--out", dir + "/outcomes/report", "--orders", dir + "/work.json", dir + "/outcomes"},
       "overlap"},
      {"a folder without work orders",
       {"--out", dir + "/out", "--orders", dir + "/outcomes", dir + "/outcomes"},
       "no work orders"},
      {"outcomes that are not a folder",
       {"--out", dir + "/out", "--orders", dir + "/work.json", dir + "/broken.json"},
       "not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = toolstest::runTool("lumivane-report", c.args, dir);
    // 2 means the inputs were refused. It is distinct from 1, which is the exit of a release that
    // was gathered and did not pass.
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr(c.says));
    EXPECT_FALSE(fs::exists(dir + "/out"));
    // The overlap case would put its report here and not in dir/out, so both places are checked.
    // This also keeps `outcomes` empty for the cases that follow.
    EXPECT_FALSE(fs::exists(dir + "/outcomes/report"));
  }
}

// An order may have any name its file gives it, a leading dot too: the
// gathering's own folder is never one of the orders' folders, and what a
// killed gathering left staged is removed by the next.
TEST(ReportGather, AnOrderNamedLikeTheGatheringsFolderIsAnOrder) {
  toolstest::Workspace ws;
  const std::string dir = ws.tmp.path();
  auto built = lumivane::workorder::buildWork(ws.request);
  ASSERT_TRUE(built.has_value());
  fs::create_directories(dir + "/orders");
  fs::create_directories(dir + "/outcomes");
  // The order's name is its file name without .json, so this one is called ".gathering", with the
  // same beginning as the folder a gathering uses for itself.
  ASSERT_TRUE(lumivane::workorder::writeWork(dir + "/orders/.gathering.json", built->work).has_value());
  // What a gathering that was killed left staged in the same report.
  fs::create_directories(dir + "/out/.gathering-killed/0");
  // The leftover even has a run.json, so that it looks like an outcome. It must be removed and not
  // be gathered as one.
  toolstest::writeFile(dir + "/out/.gathering-killed/0/run.json", "{}");
  const auto run = toolstest::runTool(
      "lumivane-report", {"--out", dir + "/out", "--orders", dir + "/orders/.gathering.json", dir + "/outcomes"}, dir);
  // The outcomes folder is empty, so the order is missing and the exit is 1. An exit of 2 would
  // mean that the name itself had been refused.
  EXPECT_EQ(run.status, 1) << run.err;
  auto verdict = lumivane::report::readReleaseVerdict(toolstest::readFile(dir + "/out/summary.json"));
  ASSERT_TRUE(verdict.has_value()) << run.err;
  EXPECT_THAT(verdict->missing, ElementsAreArray({".gathering"}));
  // The order's folder starts with a dot too, and it must survive the removal of the gathering's
  // own folders.
  EXPECT_THAT(toolstest::readFile(dir + "/out/orders/.gathering/index.html"), HasSubstr("missing"));
  EXPECT_FALSE(fs::exists(dir + "/out/.gathering-killed"));
}

}  // namespace
