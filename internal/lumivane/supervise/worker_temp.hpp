#pragma once
// A temporary directory of one worker child's own, given to it as TMPDIR.
// The worker makes its browser profile there and the browser its lock
// directory, so what a worker killed before it could shut its browser down
// left behind is told apart from what other runs on the machine hold, and
// cleared: the browser still running from such a profile is ended, and the
// profile, the lock directory and the directory itself are removed.
#include <chrono>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/files.hpp"

namespace lumivane::supervise {

inline constexpr const char* kWorkerTempPrefix = "lumivane-worker-";

class WorkerTemp {
 public:
  // A new 0700 directory "lumivane-worker-XXXXXX" in `parent`.
  static platform::Result<WorkerTemp> create(const std::string& parent);
  WorkerTemp() = default;
  WorkerTemp(WorkerTemp&&) noexcept = default;
  WorkerTemp& operator=(WorkerTemp&&) noexcept = default;
  ~WorkerTemp() { clear(); }

  const std::string& path() const { return dir_.path(); }
  // This process's environment with its TMPDIR entry (added when it has
  // none) naming this directory: the worker child's whole environment.
  std::vector<std::string> childEnvironment() const;
  // Ends every process still running from a browser profile in the directory
  // and waits, at most `wait`, until they are gone; then removes the profiles
  // with their lock directories, and the directory. Errors are ignored: this
  // runs on every way out, after the worker ended.
  void clear(std::chrono::milliseconds wait = std::chrono::seconds(5));

 private:
  explicit WorkerTemp(platform::TempDir d) : dir_(std::move(d)) {}
  platform::TempDir dir_;
};

}  // namespace lumivane::supervise
