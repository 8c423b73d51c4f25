// The job entry point with stand-in workers (small shell scripts): what it
// stores for each way a worker can end, and that it passes signals on.
#include "job.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "lumivane/verdict/run_record.hpp"
#include "platform/files.hpp"
#include "support/cdp_test_support.hpp"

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
  EXPECT_EQ(cdptest::readText(d.file("failure.json")), "{\"status\":2,\"error\":\"terminated\"}\n");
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

// Help is told by the worker's own option rules: the first argument of
// option syntax decides, and parsing stops at an operand or a lone "--".
TEST(Job, AsksForHelpByTheWorkersOptionRules) {
  using lumivane::job::asksForHelp;
  struct Case {
    std::vector<std::string> args;
    bool help;
  };
  const Case cases[] = {
      {{"--help"}, true},          {{"-h"}, true},
      {{"-help"}, true},           {{"--h=1"}, true},
      {{"--help="}, true},         {{}, false},
      {{"--x", "--help"}, false},  {{"--", "--help"}, false},
      {{"work", "--help"}, false}, {{"-", "--help"}, false},
      {{"--helpx"}, false},        {{"---help"}, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(asksForHelp(c.args), c.help);
  }
}

}  // namespace
