#pragma once
// Child processes: started with an explicit argument list and environment,
// chosen inherited descriptors, standard streams on the null device unless
// given, and, when asked, a process group of their own; waited for;
// signalled as a group.
#include <sys/types.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform {

struct SpawnOptions {
  std::string path;               // the executable; never searched in PATH
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> env;   // the whole environment, "NAME=value" each
  // inherit[i] becomes the child's descriptor 3 + i. No other descriptor of
  // this process reaches the child, whatever its close-on-exec flag.
  std::vector<int> inherit;
  // The child's standard output and error; -1 leaves them on the null device.
  int stdoutFd = -1;
  int stderrFd = -1;
  // A new process group whose id is the child's process id.
  bool newProcessGroup = false;
};

// Owner of one child process. The child starts with an empty signal mask and
// every signal at its default disposition, so a parent that blocks or
// ignores signals does not pass that on.
class Process {
 public:
  static Result<Process> spawn(const SpawnOptions& options);

  Process() = default;
  Process(Process&& o) noexcept;
  Process& operator=(Process&& o) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // A child never waited for is killed (its whole group when it leads one)
  // and reaped, so no process outlives its owner unnoticed.
  ~Process();

  pid_t pid() const { return pid_; }

  // Blocks until the child ends and reaps it; gives the wait status. One
  // thread may wait while the owner's thread signals; the owner must not be
  // destroyed before a running wait returns.
  Result<int> wait();

  // Sends `sig` to the child's process group (its id is the child's pid).
  // Only for a child started with newProcessGroup.
  Result<void> signalGroup(int sig) const;

 private:
  explicit Process(pid_t pid, bool ownGroup) : pid_(pid), ownGroup_(ownGroup) {}
  void killAndReap();

  pid_t pid_ = -1;
  bool ownGroup_ = false;
  std::atomic<bool> reaped_{false};
};

// Whether any member of process group `pgid` still runs. Members that have
// ended but are not yet reaped (zombies) hold no files and count as gone.
bool processGroupRunning(pid_t pgid);

// The CPU time, in milliseconds, that the members of process group `pgid`
// have used, with that of the children they have waited for (a process that
// ended and was reaped by a member still counts); nothing when /proc cannot
// be read.
std::optional<double> processGroupCpuMs(pid_t pgid);

// Running processes other than this one whose environment holds exactly
// `entry` ("NAME=value"), among those whose environment this process may
// read. A child passes its environment on to the programs it starts, so this
// finds them even after they have left the process group.
std::vector<pid_t> processesWithEnvironmentEntry(std::string_view entry);

}  // namespace platform
