#pragma once
// Shared pieces of the tools' tests: a front-end directory with a book and a
// scenario beside it, and a way to run a built tool and see what it printed.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lumivane/workorder/workorder_build.hpp"
#include "platform/files.hpp"
#include "support/round_fixture.hpp"

namespace toolstest {

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A temporary directory holding front/ (three files, one in a
// subdirectory; the page names an icon, so nothing warns), book.json (three
// events, id 17, payout 150) and the
// scenario's inputs, selection and profile from the round fixture.
struct Workspace {
  platform::TempDir tmp;
  std::string front, book;
  lumivane::workorder::Request request;

  Workspace() {
    tmp = std::move(platform::TempDir::create(platform::tempDirectory(), "tools-test-").value());
    front = tmp.path() + "/front";
    book = tmp.path() + "/book.json";
    ::mkdir(front.c_str(), 0700);
    ::mkdir((front + "/js").c_str(), 0700);
    writeFile(front + "/index.html",
              "<!doctype html><title>t</title><link rel=icon href=\"data:,\"><script src=js/app.js></script>");
    writeFile(front + "/js/app.js", "globalThis.x = 1;\n");
    writeFile(front + "/Style sheet.css", "body{}");
    writeFile(book, roundfixture::bookText(3));
    request.frontendDir = front;
    request.entry = "index.html";
    request.bookPath = book;
    request.scenario.inputs = roundfixture::sampleInputs();
    request.scenario.selection = roundfixture::sampleSelection();
    request.scenario.profile = roundfixture::sampleProfile();
  }
};

// Points TMPDIR at a private folder while it lives, so the browsers a test
// starts keep their profiles (and their lock directories) out of the shared
// temp dir.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& dir) {
    if (const char* t = std::getenv("TMPDIR")) old_ = t;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> old_;
};

struct Run {
  int status = -1;
  std::string out, err;
};

// Starts a built tool with the given arguments, standard input from
// `stdinPath` (the null device when empty) and its output in `scratch`.
inline pid_t startTool(const std::string& tool, const std::vector<std::string>& args, const std::string& scratch,
                       const std::string& stdinPath = "") {
  const std::string path = std::string(LUMIVANE_BINARY_DIR) + "/bin/" + tool;
  const std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr";
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for a tool startTool started, and collects its exit status and output.
inline Run finishTool(pid_t pid, const std::string& scratch) {
  Run r;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.out = readFile(scratch + "/stdout");
  r.err = readFile(scratch + "/stderr");
  return r;
}

inline Run runTool(const std::string& tool, const std::vector<std::string>& args, const std::string& scratch,
                   const std::string& stdinPath = "") {
  return finishTool(startTool(tool, args, scratch, stdinPath), scratch);
}

}  // namespace toolstest
