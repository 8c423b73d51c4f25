/*
 * Checks the worker's command line and its handling of the work order by exact comparison of exit
 * status, standard output and standard error. The fixture gives each test a fresh temporary
 * directory and paths inside it, then calls the worker's entry function in this process with a
 * made-up argument list and temporary files as its two streams. Once that call returns, the
 * streams are read back into one result, which the table-driven tests compare case by case. The
 * last test instead starts the built program through a shell, so it also covers the real process's
 * exit code.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lumivane/run/worker_main.hpp"
#include "lumivane/work/types.hpp"
#include "platform/files.hpp"

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Takes over the stream and closes it, so it must not be used afterwards; closing a tmpfile also
// deletes it. The worker's writes leave the position at the end, so reading needs the seek first.
// A failed seek puts a message in the text, which makes the exact comparisons fail.
std::string drain(std::FILE* f) {
  std::string s;
  if (std::fseek(f, 0, SEEK_SET) != 0) s = "(could not read back what was written)";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

class WorkerMain : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = platform::TempDir::create(platform::tempDirectory(), "lumivane-main-test-");
    ASSERT_TRUE(d);
    dir_ = std::move(*d);
    // Only the directory itself exists at this point: a test that wants a work order has to write
    // one.
    paths_ = {dir_.path() + "/work.json", "/nonexistent/browser", dir_.path() + "/frontend", dir_.path()};
  }

  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // worker runs. Binary mode keeps the byte count exact, which the size limit case depends on.
  void writeWork(const std::string& text) { std::ofstream(paths_.workOrder, std::ios::binary) << text; }

  Outcome run(std::vector<std::string> args) {
    // Must come before the pointers are taken, since inserting can move the strings.
    args.insert(args.begin(), "lumivane");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // The terminating null is not counted in the argument count: {"-h", "x"} gives a count of 3
    // and four pointers.
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Outcome o;
    o.status = lumivane::runWorker(static_cast<int>(args.size()), argv.data(), paths_, out, err, false);
    o.out = drain(out);
    o.err = drain(err);
    return o;
  }

  platform::TempDir dir_;
  lumivane::WorkerPaths paths_;
};

TEST_F(WorkerMain, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // all of standard error
  };
  // The one usage line says what the worker needs, with the paths it was given.
  const std::string usage = "Usage of lumivane: no options or operands; reads the work order " + paths_.workOrder +
                            " and the front-end in " + paths_.frontend +
                            ", runs /nonexistent/browser, writes "
                            "screenshot.png to " +
                            paths_.output + " and the result to standard output\n";
  const std::string missingWork = "invalid browser work\n";  // no operand: the (missing) work order is read
  const Case cases[] = {
      {{"x"}, 2, "unexpected worker arguments\n"},
      {{"--", "x"}, 2, "unexpected worker arguments\n"},
      {{"-"}, 2, "unexpected worker arguments\n"},
      {{"x", "-h"}, 2, "unexpected worker arguments\n"},  // options end at the first operand
      {{"--", "-h"}, 2, "unexpected worker arguments\n"},
      {{"--"}, 2, missingWork},
      // Help: the names h and help, one or two dashes, the name being what precedes "=".
      {{"-h"}, 0, usage},
      {{"--help"}, 0, usage},
      {{"-help"}, 0, usage},
      {{"--h"}, 0, usage},
      {{"-h=1"}, 0, usage},
      {{"--help="}, 0, usage},
      {{"-h", "x"}, 0, usage},
      // Anything else is not defined: no abbreviations, no bundled letters.
      {{"-x"}, 2, "flag provided but not defined: -x\n" + usage},
      {{"--verbose=1"}, 2, "flag provided but not defined: --verbose\n" + usage},
      {{"-he"}, 2, "flag provided but not defined: -he\n" + usage},
      {{"-hel"}, 2, "flag provided but not defined: -hel\n" + usage},
      {{"--he"}, 2, "flag provided but not defined: --he\n" + usage},
      {{"-hh"}, 2, "flag provided but not defined: -hh\n" + usage},
      {{"-hx"}, 2, "flag provided but not defined: -hx\n" + usage},
      {{"-helpx"}, 2, "flag provided but not defined: -helpx\n" + usage},
      {{"-hostile"}, 2, "flag provided but not defined: -hostile\n" + usage},
      {{"-H"}, 2, "flag provided but not defined: -H\n" + usage},
      {{"-x", "-h"}, 2, "flag provided but not defined: -x\n" + usage},  // the first bad option ends it
      // Not option syntax.
      {{"---x"}, 2, "bad flag syntax: ---x\n" + usage},
      {{"-=x"}, 2, "bad flag syntax: -=x\n" + usage},
      {{"--=x"}, 2, "bad flag syntax: --=x\n" + usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    auto o = run(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(WorkerMain, WorkOrderRefusals) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    std::string err;
  };
  std::string oversize = R"({"schema":1})";
  // Trailing spaces keep the JSON well formed, so this case differs from a readable one by its
  // length, not its syntax.
  oversize.append(lumivane::MaxWorkBytes + 1 - oversize.size(), ' ');
  const Case cases[] = {
      {"missing", std::nullopt, "invalid browser work\n"},
      {"empty", "", "invalid browser work\n"},
      {"malformed", "{", "invalid browser work\n"},
      {"unknown key", R"({"nope":1})", "invalid browser work\n"},
      {"one byte over the limit", oversize, "invalid browser work\n"},
      {"schema 2", R"({"schema":2})",
       "browser observation could not complete: browser QA: invalid or changed evidence\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(paths_.workOrder);
    // An empty string still creates a file, of zero bytes; only nullopt leaves none.
    if (c.content) writeWork(*c.content);
    auto o = run({});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
}

TEST(WorkerProcess, OperandRefusedBeforeReading) {
  const std::string bin = std::string(LUMIVANE_BINARY_DIR) + "/bin/lumivane";
  std::string cmd = bin + " operand 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) text += buf;
  // pclose gives a wait status, not the exit code, hence WEXITSTATUS below.
  int status = ::pclose(p);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(text, "unexpected worker arguments\n");
}

}  // namespace
