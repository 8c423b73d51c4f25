// The built lumivane-job as a container runs it: its fixed /input and
// /output bound from a temporary directory in a private mount namespace (a
// small root of its own, as scripts/demo makes), the real browser, and the
// fixture game with a page that turns on the stepped clock once the replay
// is invoked. A SIGTERM sent mid-run ends the job with its cause stored, the run record
// beside it, no browser left and the private TMPDIR empty. An option the job
// does not take leaves /output as it was; a refused order binds nothing an
// earlier attempt left there. The amounts a run reads from its frames are
// bound and judged when lumivane-report gathers the outcome.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lumivane/report/summary.hpp"
#include "lumivane/verdict/order_verdict.hpp"
#include "lumivane/verdict/run_record.hpp"
#include "lumivane/visual/amounts_file.hpp"
#include "lumivane/workorder/workorder_build.hpp"
#include "platform/context.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "support/fixture_game_order.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: a loaded CI machine starts the browser slowly. Never a timing
// assertion, only a way out.
constexpr auto kReadyWait = 120s;
constexpr auto kEndWait = 90s;
constexpr std::size_t kEvents = 8;

constexpr const char* kNamespaceScript = R"sh(set -e
mount -t tmpfs -o mode=0755 lumivane-job-test "$ROOT"
for d in usr etc dev proc sys var run; do
  [ -d "/$d" ] || continue
  mkdir -p "$ROOT/$d"
  mount --rbind "/$d" "$ROOT/$d"
done
for l in bin lib lib64 sbin; do [ -L "/$l" ] && ln -s "$(readlink "/$l")" "$ROOT/$l"; done
mkdir -p "$ROOT/input" "$ROOT/output" "$ROOT/worker" "$ROOT$PRIVATE_TMP"
mount --bind "$IN" "$ROOT/input"
mount -o remount,bind,ro "$ROOT/input"
mount --bind "$OUT" "$ROOT/output"
mount --bind "$BIN" "$ROOT/worker"
# The same path inside and out, so a browser left behind is found by its HOME.
mount --bind "$PRIVATE_TMP" "$ROOT$PRIVATE_TMP"
echo $$ > "$SCRATCH/job.pid"
exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TMPDIR="$PRIVATE_TMP" chroot "$ROOT" /worker/lumivane-job "$@"
)sh";

std::vector<std::string> unshareArgs() {
  std::vector<std::string> args{"/usr/bin/unshare"};
  if (::geteuid() != 0) args.emplace_back("--map-root-user");
  for (const char* a : {"--mount", "--propagation", "private", "--fork"}) args.emplace_back(a);
  return args;
}

bool namespacesAllowed() {
  platform::SpawnOptions o;
  o.path = "/usr/bin/unshare";
  o.argv = unshareArgs();
  o.argv.emplace_back("/bin/true");
  auto p = platform::Process::spawn(o);
  if (!p) return false;
  auto st = p->wait();
  return st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0;
}

// Processes whose environment has an entry starting with `prefix`: the
// browser's HOME is its profile, which lies in the private TMPDIR.
std::vector<pid_t> processesWithEntryUnder(const std::string& prefix) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string env = toolstest::readFile(e.path().string() + "/environ");
    for (std::size_t at = 0; at < env.size();) {
      const std::size_t end = std::min(env.find('\0', at), env.size());
      if (std::string_view(env).substr(at, end - at).starts_with(prefix)) {
        found.push_back(std::stoi(name));
        break;
      }
      at = end + 1;
    }
  }
  return found;
}

// One job's folders: /input and /output as the container sees them, its
// private TMPDIR, the namespace's root and the test's own scratch.
struct JobFolders {
  platform::TempDir dir = *platform::TempDir::create(platform::tempDirectory(), "job-namespace-test-");
  std::string in = dir.path() + "/input", out = dir.path() + "/output", tmp = dir.path() + "/tmp";
  std::string root = dir.path() + "/root", scratch = dir.path() + "/scratch";
  JobFolders() {
    for (const auto& d : {in, out, tmp, root, scratch}) fs::create_directories(d);
  }
};

// The fixture game in /input/frontend with `extra` before its </body>, and
// its work order as /input/work.json; what went wrong, or "".
std::string stageOrder(const JobFolders& f, const std::string& extra) {
  fs::copy(std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/game", f.in + "/frontend", fs::copy_options::recursive);
  const std::string index = f.in + "/frontend/index.html";
  std::string page = toolstest::readFile(index);
  const std::size_t body = page.rfind("</body>");
  if (body == std::string::npos) return "the fixture page has no </body>";
  page.insert(body, extra);
  toolstest::writeFile(index, page);
  toolstest::writeFile(f.dir.path() + "/book.json", roundfixture::bookText(kEvents));
  lumivane::workorder::Request req;
  req.frontendDir = f.in + "/frontend";
  req.entry = "index.html";
  req.bookPath = f.dir.path() + "/book.json";
  req.scenario.inputs = roundfixture::sampleInputs();
  req.scenario.selection = roundfixture::sampleSelection();
  req.scenario.profile = roundfixture::sampleProfile();
  req.scenario.profile.actions = std::vector<std::string>{};
  req.timeoutMs = 60000;
  auto built = lumivane::workorder::buildWork(req);
  if (!built) return "work order: " + built.error().text();
  if (auto w = lumivane::workorder::writeWork(f.in + "/work.json", built->work); !w) return w.error().text();
  fs::permissions(f.in + "/work.json", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  return "";
}

// lumivane-job with `args` as the container's first process, its standard
// error in the scratch folder.
platform::Result<platform::Process> startJob(const JobFolders& f, const std::vector<std::string>& args) {
  platform::SpawnOptions o;
  o.path = "/usr/bin/unshare";
  o.argv = unshareArgs();
  for (const char* a : {"/bin/bash", "-c", kNamespaceScript, "job"}) o.argv.emplace_back(a);
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
           "ROOT=" + f.root,
           "IN=" + f.in,
           "OUT=" + f.out,
           "BIN=" + std::string(LUMIVANE_BINARY_DIR) + "/bin",
           "PRIVATE_TMP=" + f.tmp,
           "SCRATCH=" + f.scratch};
  o.newProcessGroup = true;
  return platform::Process::spawn(o);
}

std::string stopOnSigterm(const std::string& hostilePage) {
  JobFolders f;
  const std::string &out = f.out, &tmp = f.tmp, &scratch = f.scratch;
  if (auto staged = stageOrder(
          f, toolstest::readFile(std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/clock-hostile/" + hostilePage));
      !staged.empty()) {
    return staged;
  }
  auto job = startJob(f, {});
  if (!job) return "unshare: " + job.error().text();
  std::promise<platform::Result<int>> waited;
  auto status = waited.get_future();
  std::thread waiter([&] { waited.set_value(job->wait()); });
  const auto finish = [&]() -> int {
    if (status.wait_for(kEndWait) != std::future_status::ready) {
      (void)job->signalGroup(SIGKILL);
      for (pid_t p : processesWithEntryUnder("HOME=" + tmp + "/")) ::kill(p, SIGKILL);
    }
    waiter.join();
    auto st = status.get();
    return st && WIFEXITED(*st) ? WEXITSTATUS(*st) : -1;
  };

  // Mid-run: once the worker's browser runs. The round itself is over in
  // well under a second here, too soon to aim a signal at it.
  const auto readyBy = platform::Clock::now() + kReadyWait;
  const auto browserRuns = [&] { return !processesWithEntryUnder("HOME=" + tmp + "/").empty(); };
  while (!browserRuns() && platform::Clock::now() < readyBy && status.wait_for(10ms) != std::future_status::ready) {
  }
  const bool ready = browserRuns();
  const std::string pid = toolstest::readFile(scratch + "/job.pid");
  if (ready && !pid.empty()) ::kill(std::stoi(pid), SIGTERM);
  const int exit = finish();

  EXPECT_TRUE(ready) << "no browser started: " << toolstest::readFile(out + "/failure.json");
  const std::string failure = toolstest::readFile(out + "/failure.json");
  EXPECT_NE(failure.find("\"error\":\"stopped by SIGTERM"), std::string::npos) << failure;
  EXPECT_NE(failure.find("{\"status\":" + std::to_string(exit) + ","), std::string::npos)
      << "exit " << exit << ": " << failure;
  const std::string run = toolstest::readFile(out + "/run.json");
  EXPECT_NE(run.find("\"exitStatus\":" + std::to_string(exit)), std::string::npos) << run;
  EXPECT_FALSE(fs::exists(out + "/result.json"));
  EXPECT_TRUE(processesWithEntryUnder("HOME=" + tmp + "/").empty()) << "a browser was left running";
  EXPECT_TRUE(fs::is_empty(tmp)) << "a profile or lock directory was left in the private TMPDIR";
  return "";
}

TEST(JobNamespace, SigtermMidRunEndsTheJobWithItsCauseAndNothingLeft) {
  if (!namespacesAllowed()) GTEST_SKIP() << "mount namespaces are not permitted here";
  for (const char* page : {"promise-then.html", "math-max.html", "array-shift.html"}) {
    SCOPED_TRACE(page);
    const std::string setup = stopOnSigterm(page);
    EXPECT_EQ(setup, "");
  }
}

}  // namespace

namespace {

// Every file an attempt at an order can leave in /output.
const char* const kAttemptFiles[] = {"screenshot.png", "result.json",  "failure.json",        "run.json",
                                     "trace.json",     "amounts.json", "frames/000-ready.png"};

void leaveStaleOutput(const JobFolders& f) {
  fs::create_directories(f.out + "/frames");
  for (const char* name : kAttemptFiles) toolstest::writeFile(f.out + "/" + name, "stale");
}

// The job's exit status, or -1 when it did not end in time (it is killed).
int endOf(platform::Process& job) {
  std::promise<platform::Result<int>> waited;
  auto status = waited.get_future();
  std::thread waiter([&] { waited.set_value(job.wait()); });
  if (status.wait_for(kEndWait) != std::future_status::ready) (void)job.signalGroup(SIGKILL);
  waiter.join();
  auto st = status.get();
  return st && WIFEXITED(*st) ? WEXITSTATUS(*st) : -1;
}

// A command line the job does not take is refused by the job itself, before
// it reads /input or touches what the last attempt stored in /output.
TEST(JobNamespace, AnUnknownOptionIsRefusedWithTheOutputLeftAlone) {
  if (!namespacesAllowed()) GTEST_SKIP() << "mount namespaces are not permitted here";
  const std::vector<std::string> refused[] = {{"--clok", "real"}, {"--clock", "wall"}, {"work.json"}};
  for (const auto& args : refused) {
    SCOPED_TRACE(args.front());
    JobFolders f;
    ASSERT_EQ(stageOrder(f, ""), "");
    leaveStaleOutput(f);
    auto job = startJob(f, args);
    ASSERT_TRUE(job.has_value()) << job.error().text();
    // The namespace script's own standard error is the test's; the job's
    // refusal is judged by its status and by what it left.
    EXPECT_EQ(endOf(*job), 2);
    for (const char* name : kAttemptFiles) EXPECT_EQ(toolstest::readFile(f.out + "/" + name), "stale") << name;
  }
}

// An order the worker refuses opens no browser: what the job stores then
// binds no screenshot, no frames and no result of the attempt before.
TEST(JobNamespace, ARefusedOrderBindsNothingAnEarlierAttemptLeft) {
  if (!namespacesAllowed()) GTEST_SKIP() << "mount namespaces are not permitted here";
  JobFolders f;
  toolstest::writeFile(f.in + "/work.json", "{\"schema\":");
  fs::permissions(f.in + "/work.json", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  leaveStaleOutput(f);
  auto job = startJob(f, {"--clock", "real"});
  ASSERT_TRUE(job.has_value()) << job.error().text();
  EXPECT_EQ(endOf(*job), 2);
  EXPECT_EQ(toolstest::readFile(f.out + "/failure.json"), "{\"status\":2,\"error\":\"invalid browser work\"}\n");
  EXPECT_EQ(toolstest::readFile(f.out + "/run.json"),
            lumivane::verdict::writeRunRecord(lumivane::verdict::runRecordOf("{\"schema\":", "", std::nullopt, 2, "",
                                                                             lumivane::verdict::kRealClock)));
  for (const char* gone : {"screenshot.png", "result.json", "frames", "trace.json", "amounts.json"})
    EXPECT_FALSE(fs::exists(f.out + "/" + gone)) << gone;
  EXPECT_TRUE(fs::is_empty(f.tmp));
}

}  // namespace

namespace {

// A reveal, a line win of 0.80 stakes and the round's final win of the same.
constexpr const char* kWinningBook =
    R"({"id":7,"payoutMultiplier":80,"events":[{"index":0,"type":"reveal","board":[1,2]},)"
    R"({"index":1,"type":"winInfo","totalWin":80},{"index":2,"type":"finalWin","amount":80}]})";

// amounts.json with every text shown on screen rewritten to the declared
// one, as a hand covering a wrong build's tracks would leave it.
void rewriteShownAmounts(const std::string& out) {
  const std::string path = out + "/" + lumivane::visual::kAmountsFile;
  auto file = lumivane::visual::decodeAmountsFile(toolstest::readFile(path)).value();
  for (auto& frame : file.frames) {
    for (auto& a : frame.amounts) a.shown = a.declared.value_or(a.shown);
  }
  toolstest::writeFile(path, lumivane::visual::writeAmountsFile(file));
}

// The amounts a job read from its frames, gathered by lumivane-report as a
// pipeline does: the correct game passes with them judged, one showing every
// win at ten times fails naming the frame, and the amounts of a game that
// draws another win than it declares, rewritten after the run to read
// right, are not this run's.
TEST(JobNamespace, TheAmountsAJobReadAreBoundAndJudgedWhenGathered) {
  if (!namespacesAllowed()) GTEST_SKIP() << "mount namespaces are not permitted here";
  const std::string win = "0,80\xC2\xA0\xE2\x82\xAC", tenTimes = "8,00\xC2\xA0\xE2\x82\xAC";
  struct Case {
    const char* name;
    std::string amounts;  // the fixture's wrong-amount mode, "" for the correct game
    bool rewritten;       // amounts.json changed after the run
    std::string failing;  // the check that fails, "" when the order passes
    std::string says;     // in the amounts check's detail, or the failing check's first difference
  };
  const Case cases[] = {
      {"the correct game", "", false, "", "3 amounts on screen judged against the book, 0 not judged"},
      {"every win at ten times", "ten-times", false, "visual.amounts",
       "002-event-1-winInfo: the page declares " + tenTimes + "; the book's /events/1/totalWin is " + win},
      {"the amounts rewritten after the run", "draws-other", true, "binding.run", "amounts: the run record names "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobFolders f;
    const toolstest::FixtureGameOrder order(
        f.dir.path(), "input", "index.html", c.amounts.empty() ? nullptr : toolstest::amountsMode(c.amounts),
        {.bookId = 7,
         .profile = releaseqa::Profile{"desktop", 1280, 720, "EUR", "de", false, std::vector<std::string>{}},
         .book = kWinningBook});
    auto job = startJob(f, {});
    ASSERT_TRUE(job.has_value()) << job.error().text();
    ASSERT_EQ(endOf(*job), 0) << toolstest::readFile(f.out + "/failure.json");
    ASSERT_TRUE(fs::exists(f.out + "/amounts.json"));
    EXPECT_NE(toolstest::readFile(f.out + "/run.json")
                  .find("\"amountsSha256\":\"" + lumivane::Digest(toolstest::readFile(f.out + "/amounts.json"))),
              std::string::npos);
    EXPECT_TRUE(fs::is_empty(f.tmp));
    if (c.rewritten) rewriteShownAmounts(f.out);

    const std::string report = f.dir.path() + "/report";
    const auto gathered =
        toolstest::runTool("lumivane-report", {"--out", report, "--orders", order.work(), f.out}, f.scratch);
    auto summary = lumivane::report::readSummary(toolstest::readFile(report + "/summary.json"));
    ASSERT_TRUE(summary.has_value()) << gathered.err;
    ASSERT_EQ(summary->orders.size(), 1u);
    const auto& o = summary->orders.front();
    std::string differences;
    for (const auto& d : o.differences) differences += d.check + ": " + d.text + "\n";
    EXPECT_EQ(o.verdict, c.failing.empty() ? "passed" : "failed") << o.error << differences;
    EXPECT_EQ(gathered.status, c.failing.empty() ? 0 : 1) << gathered.err;
    auto verdict = lumivane::verdict::readVerdictIn(report + "/orders/" + o.name);
    ASSERT_TRUE(verdict.has_value()) << verdict.error().text();
    const auto amounts = std::find_if(verdict->checks.begin(), verdict->checks.end(),
                                      [](const auto& check) { return check.id == "visual.amounts"; });
    ASSERT_NE(amounts, verdict->checks.end()) << "the job's amounts were not judged";
    if (c.failing.empty()) {
      EXPECT_EQ(amounts->status, "pass");
      EXPECT_NE(amounts->detail.find(c.says), std::string::npos) << amounts->detail;
      continue;
    }
    bool named = false;
    for (const auto& d : o.differences) named = named || (d.check == c.failing && d.text.starts_with(c.says));
    EXPECT_TRUE(named) << "wanted " << c.failing << ": " << c.says << "\n" << differences;
  }
}

}  // namespace
