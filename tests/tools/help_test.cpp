// Every program's --help: what it does and where its documentation is, on
// standard output, with status 0 and nothing written anywhere else; the
// worker alone keeps its one usage line on standard error, as its process
// contract has it.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(Help, EveryToolSaysWhatItDoesAndWhereItsDocumentationIs) {
  struct Case {
    const char* tool;
    const char* docs;  // a document the help names
  };
  const Case cases[] = {
      {"lumivane-workorder", "docs/book.md"}, {"lumivane-verify", "README.md"}, {"lumivane-run", "README.md"},
      {"lumivane-plan", "docs/book.md"},      {"lumivane-job", "README.md"},    {"lumivane-report", "README.md"},
      {"lumivane-approve", "README.md"},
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
      EXPECT_TRUE(namesIn(tmp.path()).empty());
    }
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
  EXPECT_EQ(run.err, "Usage of " + std::string(LUMIVANE_BINARY_DIR) + "/bin/lumivane:\n");
}

}  // namespace
