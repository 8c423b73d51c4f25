// Every program's --help: what it does and where its documentation is, on
// standard output, with status 0 and nothing written anywhere else; the
// worker alone keeps its one usage line on standard error, as its process
// contract has it.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/build_version.hpp"
#include "support/tool_fixture.hpp"

namespace {

using toolstest::runTool;

// The names in the folder, "stdout" and "stderr" (the test's own) left out.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != "stdout" && name != "stderr") out.push_back(name);
    }
    ::closedir(d);
  }
  return out;
}

TEST(Help, EveryToolSaysWhatItDoesWhatItNeedsAndWhereItsDocumentationIs) {
  struct Case {
    const char* tool;
    const char* docs;   // a document the help names
    const char* usage;  // its usage line: what it needs before anything optional
  };
  const Case cases[] = {
      {"lumivane-workorder", "docs/book.md", "Usage: lumivane-workorder [OPTIONS]\n"},
      {"lumivane-verify", "README.md", "Usage: lumivane-verify [OPTIONS] work result\n"},
      {"lumivane-run", "README.md", "Usage: lumivane-run [OPTIONS] work...\n"},
      {"lumivane-plan", "docs/book.md", "Usage: lumivane-plan --release TEXT --out TEXT [OPTIONS]\n"},
      {"lumivane-job", "README.md",
       "Usage: lumivane-job [--clock stepped|real] [--sign-key FILE] | --version | --help\n"},
      {"lumivane-report", "README.md", "Usage: lumivane-report --out TEXT [OPTIONS] outcomes...\n"},
      {"lumivane-approve", "README.md", "Usage: lumivane-approve --report TEXT --baseline TEXT [OPTIONS]\n"},
  };
  for (const auto& c : cases) {
    for (const char* flag : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(c.tool) + " " + flag);
      auto tmp = platform::TempDir::create(platform::tempDirectory(), "help-test-").value();
      // Run from an empty folder: help writes no file, here or anywhere.
      auto run = runTool(c.tool, {flag}, tmp.path());
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_NE(run.out.find("Documentation: "), std::string::npos) << run.out;
      EXPECT_NE(run.out.find(c.docs), std::string::npos) << run.out;
      EXPECT_NE(run.out.find(c.usage), std::string::npos) << run.out;
      EXPECT_TRUE(namesIn(tmp.path()).empty());
    }
  }
}

// One version, the build's, said the same way by every tool; the worker
// takes no option at all, --version included.
TEST(Help, EveryToolSaysItsVersion) {
  const std::string version(platform::buildVersion());
  ASSERT_FALSE(version.empty());
  for (const char* tool : {"lumivane-workorder", "lumivane-verify", "lumivane-run", "lumivane-plan", "lumivane-job",
                           "lumivane-report", "lumivane-approve"}) {
    SCOPED_TRACE(tool);
    auto tmp = platform::TempDir::create(platform::tempDirectory(), "help-test-").value();
    // Asked among other options, and with what the tool needs missing.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, std::vector<std::string>{"--browser=/x", "--version"}}) {
      if (args.size() > 1 && std::string(tool) != "lumivane-run") continue;
      auto run = runTool(tool, args, tmp.path());
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, std::string(tool) + " " + version + "\n");
      EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(namesIn(tmp.path()).empty());
  }
  auto tmp = platform::TempDir::create(platform::tempDirectory(), "help-test-").value();
  auto worker = runTool("lumivane", {"--version"}, tmp.path());
  EXPECT_EQ(worker.status, 2);
  EXPECT_EQ(worker.out, "");
  EXPECT_EQ(worker.err.rfind("flag provided but not defined: --version\n", 0), 0u) << worker.err;
}

// What a tool does not know is named first, before whatever it lacks: a
// misspelt option is what to fix, and "work is required" would hide it.
TEST(Help, AnUnknownOptionIsNamedBeforeAMissingOperand) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    const char* first;  // the first line on standard error
  };
  const Case cases[] = {
      {"lumivane-run", {"--bogus"}, "lumivane-run: unknown option --bogus"},
      {"lumivane-run", {"--bogus=3", "--jobs", "2"}, "lumivane-run: unknown option --bogus"},
      {"lumivane-run", {"-q", "work.json"}, "lumivane-run: unknown option -q"},
      {"lumivane-verify", {"--bogus", "work.json"}, "lumivane-verify: unknown option --bogus"},
      {"lumivane-verify", {"work.json", "result.json", "extra"}, "lumivane-verify: unexpected operand extra"},
      {"lumivane-report", {"--bogus"}, "lumivane-report: unknown option --bogus"},
      {"lumivane-plan", {"--out", "plan", "--bogus"}, "lumivane-plan: unknown option --bogus"},
      {"lumivane-workorder", {"--bogus"}, "lumivane-workorder: unknown option --bogus"},
      {"lumivane-job", {"--bogus"}, "lumivane-job: unknown option --bogus"},
      {"lumivane-job", {"--clock", "real", "extra"}, "lumivane-job: unexpected operand extra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args.front());
    auto tmp = platform::TempDir::create(platform::tempDirectory(), "help-test-").value();
    auto run = runTool(c.tool, c.args, tmp.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.first) << run.err;
    EXPECT_TRUE(namesIn(tmp.path()).empty());
  }
}

// The job answers help itself, wherever among its options it is asked,
// rather than passing it to the worker, whose outcome it would store in
// /output.
TEST(Help, TheJobAsksNoWorkerForHelp) {
  auto tmp = platform::TempDir::create(platform::tempDirectory(), "help-test-").value();
  const std::vector<std::vector<std::string>> asks = {
      {"--help"}, {"-h"}, {"--clock", "real", "--help"}, {"--clock=stepped", "-h"}};
  for (const auto& args : asks) {
    SCOPED_TRACE(args.back());
    auto run = runTool("lumivane-job", args, tmp.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: lumivane-job ", 0), 0u) << run.out;
  }
}

TEST(Help, TheWorkerKeepsItsUsageLine) {
  auto tmp = platform::TempDir::create(platform::tempDirectory(), "help-test-").value();
  auto run = runTool("lumivane", {"--help"}, tmp.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Usage of " + std::string(LUMIVANE_BINARY_DIR) +
                         "/bin/lumivane: no options or operands; reads the work order /input/work.json and the "
                         "front-end in /input/frontend, runs /usr/bin/chromium, writes screenshot.png to /output and "
                         "the result to standard output\n");
}

}  // namespace
