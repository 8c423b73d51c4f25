#include "worker_run.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace faults {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(10);

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Root passes every permission check through these; without them a mode
// bit means what it says. Dropped from the bounding set, they are gone
// after exec for the worker and everything it starts.
void dropFileOverrides() {
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
}

}  // namespace

WorkerRun runWorker(const WorkerPaths& paths, const std::string& scratch) {
  const std::string harness = std::string(LUMIVANE_BINARY_DIR) + "/bin/worker_harness";
  const std::string outPath = scratch + "/stdout";
  const std::string errPath = scratch + "/stderr";
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) ::_exit(126);
    ::dup2(out, 1);
    ::dup2(err, 2);
    dropFileOverrides();
    ::execl(harness.c_str(), harness.c_str(), paths.work.c_str(), paths.browser.c_str(), paths.frontend.c_str(),
            paths.output.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  WorkerRun run;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() - start > kHangBound) {
      run.hung = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(kPoll);
  }
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = slurp(outPath);
  run.err = slurp(errPath);
  return run;
}

std::string writeScript(const std::string& path, const std::string& body) {
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << "#!/bin/sh\n" << body << "\n";
    if (!f) throw std::runtime_error("cannot write " + path);
  }
  if (::chmod(path.c_str(), 0700) != 0) throw std::runtime_error("cannot chmod " + path);
  return path;
}

}  // namespace faults
