// The job entry point with stand-in workers (small shell scripts): what it
// stores for each way a worker can end, and that it passes signals on.
#include "job.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lumivane/verdict/run_record.hpp"
#include "lumivane/workorder/workorder_build.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "support/cdp_test_support.hpp"
#include "support/tool_fixture.hpp"

namespace {

using lumivane::job::JobPaths;
using lumivane::job::runJob;

struct JobDir {
  platform::TempDir dir = *platform::TempDir::create(platform::tempDirectory(), "lumivane-job-test-");
  std::string output() const { return dir.path() + "/output"; }
  std::string file(const char* name) const { return output() + "/" + name; }
  bool exists(const char* name) const {
    struct stat st {};
    return ::stat(file(name).c_str(), &st) == 0;
  }

  // A worker that runs `script` under /bin/sh.
  JobPaths worker(const std::string& script) const {
    const std::string path = dir.path() + "/worker";
    cdptest::writeText(path, "#!/bin/sh\n" + script + "\n");
    ::chmod(path.c_str(), 0755);
    ::mkdir(output().c_str(), 0755);
    return JobPaths{path, output(), dir.path() + "/work.json"};
  }
};

// Runs the job with its streams going to memory and gives its status.
int run(const JobPaths& paths, const std::vector<std::string>& args = {}) {
  char* outBuf = nullptr;
  char* errBuf = nullptr;
  std::size_t outLen = 0;
  std::size_t errLen = 0;
  std::FILE* out = ::open_memstream(&outBuf, &outLen);
  std::FILE* err = ::open_memstream(&errBuf, &errLen);
  int status = runJob(paths, args, out, err);
  std::fclose(out);
  std::fclose(err);
  std::free(outBuf);
  std::free(errBuf);
  return status;
}

TEST(Job, StoresTheOutcomeOfEachWayTheWorkerEnds) {
  struct Case {
    const char* name;
    std::string script;
    int status;
    const char* result;   // result.json's bytes, or nullptr when absent
    const char* failure;  // failure.json's bytes, or nullptr when absent
  };
  const Case cases[] = {
      {"success", "printf '{\"completed\":true}\\n'", 0, "{\"completed\":true}\n", nullptr},
      {"failure line", "echo 'browser observation could not complete: context canceled' >&2; exit 2", 2, nullptr,
       "{\"status\":2,\"error\":\"browser observation could not complete: context canceled\"}\n"},
      {"failure keeps every line, escaped", "printf 'a <b>\\nusage: x\\n\\n' >&2; exit 2", 2, nullptr,
       "{\"status\":2,\"error\":\"a \\u003cb\\u003e\\nusage: x\"}\n"},
      {"output on failure is not a result", "echo partial; exit 1", 1, nullptr, "{\"status\":1,\"error\":\"\"}\n"},
      {"killed by a signal", "kill -KILL $$", 137, nullptr, "{\"status\":137,\"error\":\"\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobDir d;
    auto paths = d.worker(c.script);
    // A file left by an earlier attempt at the same order must not survive.
    cdptest::writeText(d.file("result.json"), "stale");
    cdptest::writeText(d.file("failure.json"), "stale");
    EXPECT_EQ(run(paths), c.status);
    EXPECT_EQ(d.exists("result.json"), c.result != nullptr);
    EXPECT_EQ(d.exists("failure.json"), c.failure != nullptr);
    if (c.result) {
      EXPECT_EQ(cdptest::readText(d.file("result.json")), c.result);
    }
    if (c.failure) {
      EXPECT_EQ(cdptest::readText(d.file("failure.json")), c.failure);
    }
  }
}

TEST(Job, PassesArgumentsAndEnvironmentUnchanged) {
  JobDir d;
  ::setenv("LUMIVANE_JOB_TEST", "kept", 1);
  auto paths = d.worker("printf '%s|' \"$#\" \"$@\" \"$LUMIVANE_JOB_TEST\"");
  EXPECT_EQ(run(paths, {"--", "a b", ""}), 0);
  ::unsetenv("LUMIVANE_JOB_TEST");
  EXPECT_EQ(cdptest::readText(d.file("result.json")), "3|--|a b||kept|");
}

// A job engine stops a pod with SIGTERM to its first process: the worker
// must get it, to shut its browser down, and its answer is what is stored.
TEST(Job, ForwardsTerminationToTheWorker) {
  JobDir d;
  auto paths = d.worker(
      "trap 'echo terminated >&2; exit 2' TERM\n"
      "kill -TERM $PPID\n"
      // Builtins only: a child killed by the signal would add the shell's
      // own report of it to the error text.
      "i=0; while [ $i -lt 3000000 ]; do i=$((i+1)); done\n"
      "exit 0");
  EXPECT_EQ(run(paths), 2);
  // The cause first, then what the worker said.
  EXPECT_EQ(cdptest::readText(d.file("failure.json")), "{\"status\":2,\"error\":\"stopped by SIGTERM; terminated\"}\n");
}

// The job never ends on a signal itself: a worker that outlives the stop
// (here by ignoring it) still has its outcome stored, and the job exits
// with its status, whether the signal came before or after the worker ended.
TEST(Job, ASignalTheWorkerOutlivesDoesNotCostItsOutcome) {
  JobDir d;
  auto paths = d.worker("trap '' TERM; kill -TERM $PPID; echo '{}'; exit 0");
  EXPECT_EQ(run(paths), 0);
  EXPECT_EQ(cdptest::readText(d.file("result.json")), "{}\n");
}

TEST(Job, AWorkerThatCannotStartIsAStoredFailure) {
  JobDir d;
  auto paths = d.worker("exit 0");
  paths.worker = d.dir.path() + "/missing";
  EXPECT_EQ(run(paths), 2);
  EXPECT_NE(cdptest::readText(d.file("failure.json")).find("\"error\":\"job: spawn "), std::string::npos);
}

TEST(Job, AnUnwritableOutputIsTheJobsOwnFailure) {
  JobDir d;
  auto paths = d.worker("echo '{}'");
  paths.output = d.dir.path() + "/no-such-dir";
  EXPECT_EQ(run(paths), 2);
}

// Beside the outcome, the run record names the work order as it was before
// the worker started, the stored result and the screenshot the worker left.
TEST(Job, RecordsTheRunBesideTheOutcome) {
  struct Case {
    const char* name;
    std::string script;  // $1 is the output folder
    bool work;           // whether the work order exists
    int status;
    const char* result;                     // what the record's result digest covers
    std::optional<std::string> screenshot;  // what its screenshot digest covers
  };
  const std::string line = "{\"runtime\":\"Chrome/1\"}\n";
  const Case cases[] = {
      {"result and screenshot", "printf 'png' > \"$1/screenshot.png\"; printf '{\"runtime\":\"Chrome/1\"}\\n'", true, 0,
       line.c_str(), "png"},
      {"a failed run names no result", "echo 'no browser' >&2; exit 2", true, 2, "", std::nullopt},
      {"the work order changed by the worker is recorded as it was given",
       "printf 'changed' > \"$1/../work.json\"; printf '{}\\n'", true, 0, "{}\n", std::nullopt},
      {"no work order, no record", "printf '{}\\n'", false, 0, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobDir d;
    auto paths = d.worker(c.script);
    const std::string given = "{\"schema\":1}";
    if (c.work) cdptest::writeText(paths.work, given);
    cdptest::writeText(d.file("run.json"), "stale");
    EXPECT_EQ(run(paths, {d.output()}), c.status);
    if (c.result == nullptr) {
      EXPECT_FALSE(d.exists("run.json"));
      continue;
    }
    EXPECT_EQ(cdptest::readText(d.file("run.json")),
              lumivane::verdict::writeRunRecord(lumivane::verdict::runRecordOf(given, c.result, c.screenshot, c.status,
                                                                               "", lumivane::verdict::kRealClock)));
  }
}

// A worker stuck where it never looks at its deadline or its signals (here it
// ignores SIGTERM and SIGINT, as does the "browser" it started in a process
// group of its own from a profile in its TMPDIR) does not hold the job: the
// job stops both groups, clears the worker's temporary directory and stores
// the cause with the status of the killed worker.
TEST(Job, AStuckWorkerIsStoppedWithItsBrowserAndTheCauseStored) {
  struct Case {
    const char* name;
    const char* signal;  // what the worker sends the job, or nullptr
    const char* cause;
  };
  const Case cases[] = {
      {"the bound passes", nullptr, "the run did not end within its bound of 31000 ms"},
      {"a forwarded SIGTERM is outlived", "TERM", "stopped by SIGTERM"},
      {"a forwarded SIGINT is outlived", "INT", "stopped by SIGINT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobDir d;
    const std::string tmp = d.dir.path() + "/tmp";
    ::mkdir(tmp.c_str(), 0700);
    const std::string kill = c.signal ? std::string("kill -") + c.signal + " $PPID\n" : "";
    auto paths = d.worker(
        "trap '' TERM INT\n"
        "echo $$ > \"$DIR/worker.pid\"\n"
        "profile=$(mktemp -d \"$TMPDIR/lumivane-profile-XXXXXX\")\n"
        "lock=$(mktemp -d \"$TMPDIR/org.chromium.Chromium.XXXXXX\")\n"
        "ln -s \"$lock/SingletonSocket\" \"$profile/SingletonSocket\"\n"
        "echo \"$profile\" > \"$DIR/profile\"\n"
        "HOME=$profile setsid sh -c 'while :; do sleep 1; done' </dev/null >/dev/null 2>&1 &\n"
        "echo stuck >&2\n" +
        kill + "while :; do sleep 1; done");
    // The smallest budget an order may have, so the bound is its own plus the margin.
    toolstest::Workspace space;
    space.request.timeoutMs = 1000;
    auto built = lumivane::workorder::buildWork(space.request);
    ASSERT_TRUE(built.has_value()) << built.error().text();
    ASSERT_TRUE(lumivane::workorder::writeWork(paths.work, built->work).has_value());
    const std::string given = cdptest::readText(paths.work);

    ::setenv("DIR", d.dir.path().c_str(), 1);
    int status = 0;
    {
      toolstest::ScopedTmpdir privateTmp(tmp);
      status = run(paths);
    }
    ::unsetenv("DIR");

    // Neither ignored SIGTERM: SIGKILL ended the worker.
    EXPECT_EQ(status, 137);
    EXPECT_EQ(cdptest::readText(d.file("failure.json")),
              std::string("{\"status\":137,\"error\":\"") + c.cause + "; stuck\"}\n");
    EXPECT_EQ(cdptest::readText(d.file("run.json")),
              lumivane::verdict::writeRunRecord(
                  lumivane::verdict::runRecordOf(given, "", std::nullopt, 137, "", lumivane::verdict::kRealClock)));
    std::string profile = cdptest::readText(d.dir.path() + "/profile");
    while (!profile.empty() && profile.back() == '\n') profile.pop_back();
    ASSERT_FALSE(profile.empty());
    EXPECT_TRUE(platform::processesWithEnvironmentEntry("HOME=" + profile).empty()) << "the browser was left running";
    EXPECT_FALSE(platform::processGroupRunning(std::stoi(cdptest::readText(d.dir.path() + "/worker.pid"))));
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the profile or the lock directory was left behind";
  }
}

// An earlier attempt at the same order leaves its files behind; a worker
// that this time writes none (a refused order) must bind none of them.
TEST(Job, StartsFromACleanOutputSoOnlyThisAttemptIsBound) {
  JobDir d;
  auto paths = d.worker("echo 'invalid browser work' >&2; exit 2");
  cdptest::writeText(paths.work, "{\"schema\":1}");
  for (const char* name : {"screenshot.png", "result.json", "failure.json", "run.json", "trace.json", "amounts.json"}) {
    cdptest::writeText(d.file(name), "stale");
  }
  ::mkdir(d.file("frames").c_str(), 0700);
  cdptest::writeText(d.file("frames") + "/000-ready.png", "stale");
  EXPECT_EQ(run(paths), 2);
  EXPECT_FALSE(d.exists("screenshot.png"));
  EXPECT_FALSE(d.exists("frames"));
  EXPECT_FALSE(d.exists("trace.json")) << "an earlier attempt's account of its run is not this one's";
  EXPECT_FALSE(d.exists("amounts.json"));
  EXPECT_FALSE(d.exists("result.json"));
  EXPECT_EQ(cdptest::readText(d.file("failure.json")), "{\"status\":2,\"error\":\"invalid browser work\"}\n");
  EXPECT_EQ(cdptest::readText(d.file("run.json")),
            lumivane::verdict::writeRunRecord(lumivane::verdict::runRecordOf("{\"schema\":1}", "", std::nullopt, 2, "",
                                                                             lumivane::verdict::kRealClock)));
}

}  // namespace
