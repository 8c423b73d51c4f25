/*
 * Starts a program in a forked child, waits for it within a time bound and gathers exit status,
 * output and timing into one result. The two public run functions share one private routine and
 * differ in the program they start and in whether the file-permission overrides are dropped first.
 * Standard output and standard error go to files in the scratch directory, read back once the
 * child has ended, while a close-on-exec pipe carries the reason when preparation or exec fails.
 * Runs that share a scratch directory must not overlap, since each truncates the same two files.
 */
#include "worker_run.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/fd.hpp"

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
  // The result is ignored: without CAP_SETPCAP the drop fails and the child goes on with the
  // capabilities it had.
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
}

void writeAll(int fd, const char* text) { (void)!::write(fd, text, std::strlen(text)); }

WorkerRun run(const std::vector<std::string>& args, const std::string& scratch, const ChildSetup& setup,
              bool dropOverrides) {
  const std::string outPath = scratch + "/stdout";
  const std::string errPath = scratch + "/stderr";
  // Built before the fork, so the child need not allocate memory; the pointers borrow from args,
  // which outlives the exec.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child reports a failed preparation here; a successful exec closes it empty.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  platform::UniqueFd reportRead(report[0]);
  platform::UniqueFd reportWrite(report[1]);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) ::_exit(126);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (setup) {
      if (const char* failed = setup()) {
        const char* why = ::strerrordesc_np(errno);  // a constant text, safe after fork
        writeAll(report[1], failed);
        writeAll(report[1], ": ");
        writeAll(report[1], why);
        ::_exit(125);
      }
    }
    // After the preparation, which may still need these capabilities, and before exec, where the
    // reduced bounding set takes effect.
    if (dropOverrides) dropFileOverrides();
    ::execv(argv[0], argv.data());
    writeAll(report[1], "exec: ");
    writeAll(report[1], ::strerrordesc_np(errno));
    ::_exit(127);
  }
  // While the parent held its own write end, the final read loop would never see end of file and
  // would block.
  reportWrite.reset();
  WorkerRun result;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() - start > kHangBound) {
      result.hung = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(kPoll);
  }
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // An exit code passes through, so a failed preparation gives 125 and a failed exec 127; death by
  // a signal, including the kill at the bound, gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  char buf[512];
  ssize_t n;
  while ((n = ::read(reportRead.get(), buf, sizeof buf)) > 0)
    result.setupError.append(buf, static_cast<std::size_t>(n));
  return result;
}

}  // namespace

WorkerRun runWorker(const WorkerPaths& paths, const std::string& scratch, const ChildSetup& setup) {
  const std::string harness = std::string(LUMIVANE_BINARY_DIR) + "/bin/worker_harness";
  return run({harness, paths.work, paths.browser, paths.frontend, paths.output}, scratch, setup, true);
}

WorkerRun runCommand(const std::vector<std::string>& argv, const std::string& scratch, const ChildSetup& setup) {
  return run(argv, scratch, setup, false);
}

std::string writeScript(const std::string& path, const std::string& body) {
  {
    // The inner scope closes the file before the path is returned, because Linux refuses to
    // execute a file still open for writing.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << "#!/bin/sh\n" << body << "\n";
    if (!f) throw std::runtime_error("cannot write " + path);
  }
  if (::chmod(path.c_str(), 0700) != 0) throw std::runtime_error("cannot chmod " + path);
  return path;
}

}  // namespace faults
