#include "platform/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/directory.hpp"
#include "platform/fd.hpp"
#include "platform/io.hpp"

namespace platform {

namespace {

constexpr const char* kNullDevice = "/dev/null";
constexpr int kFirstInherited = 3;

// posix_spawn's C structures, released on every way out.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnStruct {
 public:
  SpawnStruct() { ok_ = Init(&value_) == 0; }
  ~SpawnStruct() {
    if (ok_) Destroy(&value_);
  }
  SpawnStruct(const SpawnStruct&) = delete;
  SpawnStruct& operator=(const SpawnStruct&) = delete;
  bool ok() const { return ok_; }
  T* get() { return &value_; }

 private:
  T value_;
  bool ok_ = false;
};
using SpawnActions =
    SpawnStruct<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttr = SpawnStruct<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

std::vector<char*> cStrings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Standard stream `target` becomes a copy of `source` (moved above the
// inherited range like the inherited sources), or the null device.
int streamAction(SpawnActions& fa, int target, const UniqueFd& source, int mode) {
  if (source) return posix_spawn_file_actions_adddup2(fa.get(), source.get(), target);
  return posix_spawn_file_actions_addopen(fa.get(), target, kNullDevice, mode, 0);
}

int fileActions(SpawnActions& fa, const std::vector<UniqueFd>& sources, const UniqueFd& out, const UniqueFd& err) {
  if (!fa.ok()) return ENOMEM;
  if (int e = posix_spawn_file_actions_addopen(fa.get(), 0, kNullDevice, O_RDONLY, 0)) return e;
  if (int e = streamAction(fa, 1, out, O_WRONLY)) return e;
  if (int e = streamAction(fa, 2, err, O_WRONLY)) return e;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (int e = posix_spawn_file_actions_adddup2(fa.get(), sources[i].get(), kFirstInherited + static_cast<int>(i)))
      return e;
  }
  // Everything above the inherited range goes, including the source copies
  // and any descriptor some library opened without close-on-exec.
  return posix_spawn_file_actions_addclosefrom_np(fa.get(), kFirstInherited + static_cast<int>(sources.size()));
}

int spawnAttributes(SpawnAttr& attr, bool newGroup) {
  if (!attr.ok()) return ENOMEM;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (newGroup) flags |= POSIX_SPAWN_SETPGROUP;
  if (int e = posix_spawnattr_setsigmask(attr.get(), &none)) return e;
  if (int e = posix_spawnattr_setsigdefault(attr.get(), &all)) return e;
  if (newGroup) {
    if (int e = posix_spawnattr_setpgroup(attr.get(), 0)) return e;
  }
  return posix_spawnattr_setflags(attr.get(), flags);
}

// The state letter and process group of /proc/<pid>/stat, if readable.
bool readStat(const char* pid, char& state, long& pgrp) {
  char path[sizeof "/proc//environ" + sizeof(dirent::d_name)];  // room for any entry name
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char buf[512];
  ssize_t n = readSome(fd.get(), buf, sizeof buf);
  if (n <= 0) return false;
  std::string_view line(buf, static_cast<std::size_t>(n));
  // "pid (comm) state ppid pgrp ...": comm may hold blanks and parentheses,
  // so the fields are counted from the last closing parenthesis.
  auto close = line.rfind(')');
  if (close == std::string_view::npos || close + 2 >= line.size()) return false;
  std::string_view rest = line.substr(close + 2);
  state = rest[0];
  std::size_t field = 0;
  std::size_t pos = 0;
  while (field < 2) {
    pos = rest.find(' ', pos);
    if (pos == std::string_view::npos) return false;
    ++pos;
    ++field;
  }
  auto end = rest.find(' ', pos);
  if (end == std::string_view::npos) return false;
  auto r = std::from_chars(rest.data() + pos, rest.data() + end, pgrp);
  return r.ec == std::errc();
}

// Whether the NUL-separated environment at /proc/<pid>/environ holds `entry`.
bool environmentHolds(const char* pid, std::string_view entry) {
  char path[sizeof "/proc//environ" + sizeof(dirent::d_name)];  // room for any entry name
  std::snprintf(path, sizeof path, "/proc/%s/environ", pid);
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  std::string env;
  char buf[4096];
  for (;;) {
    ssize_t n = readSome(fd.get(), buf, sizeof buf);
    if (n <= 0) break;
    env.append(buf, static_cast<std::size_t>(n));
  }
  std::size_t start = 0;
  while (start < env.size()) {
    std::size_t end = env.find('\0', start);
    if (end == std::string::npos) end = env.size();
    if (std::string_view(env).substr(start, end - start) == entry) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Result<Process> Process::spawn(const SpawnOptions& options) {
  // Each inherited descriptor is first copied above the range it is moved
  // into: a source already numbered 3 or 4 would otherwise be duplicated
  // onto itself (which keeps its close-on-exec flag) or be overwritten by
  // another source before it is used.
  const int above = kFirstInherited + static_cast<int>(options.inherit.size());
  std::vector<UniqueFd> sources;
  sources.reserve(options.inherit.size());
  for (int fd : options.inherit) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, above);
    if (copy < 0) return fail(systemError("spawn", errno));
    sources.emplace_back(copy);
  }
  UniqueFd out;
  UniqueFd err;
  for (auto [fd, copy] : {std::pair{options.stdoutFd, &out}, std::pair{options.stderrFd, &err}}) {
    if (fd < 0) continue;
    copy->reset(::fcntl(fd, F_DUPFD_CLOEXEC, above));
    if (!*copy) return fail(systemError("spawn", errno));
  }

  SpawnActions fa;
  if (int e = fileActions(fa, sources, out, err)) return fail(systemError("spawn", e));
  SpawnAttr attr;
  if (int e = spawnAttributes(attr, options.newProcessGroup)) return fail(systemError("spawn", e));

  auto argv = cStrings(options.argv);
  auto envp = cStrings(options.env);
  pid_t pid = -1;
  // glibc's posix_spawn reports a failed exec (for example a missing
  // executable) as its result, so a returned pid is a running program.
  if (int e = ::posix_spawn(&pid, options.path.c_str(), fa.get(), attr.get(), argv.data(), envp.data()))
    return fail(systemError("spawn " + options.path, e));
  return Process(pid, options.newProcessGroup);
}

Process::Process(Process&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), ownGroup_(o.ownGroup_), reaped_(o.reaped_.load()) {}

Process& Process::operator=(Process&& o) noexcept {
  if (this != &o) {
    killAndReap();
    pid_ = std::exchange(o.pid_, -1);
    ownGroup_ = o.ownGroup_;
    reaped_ = o.reaped_.load();
  }
  return *this;
}

Process::~Process() { killAndReap(); }

void Process::killAndReap() {
  if (pid_ <= 0 || reaped_) return;
  if (ownGroup_) {
    ::kill(-pid_, SIGKILL);
  } else {
    ::kill(pid_, SIGKILL);
  }
  (void)wait();
}

Result<int> Process::wait() {
  // Once reaped, the id may already belong to another child of ours.
  if (pid_ <= 0 || reaped_) return fail(systemError("wait", ECHILD));
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, 0);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    int e = errno;
    reaped_ = true;  // ECHILD: nothing left to wait for
    return fail(systemError("wait", e));
  }
  reaped_ = true;
  return status;
}

Result<void> Process::signalGroup(int sig) const {
  if (pid_ <= 0 || !ownGroup_) return fail(systemError("kill", ESRCH));
  if (::kill(-pid_, sig) != 0) return fail(systemError("kill", errno));
  return {};
}

bool processGroupRunning(pid_t pgid) {
  if (pgid <= 0) return false;
  if (::kill(-pgid, 0) != 0 && errno == ESRCH) return false;
  auto proc = Directory::open("/proc");
  if (!proc) return true;  // cannot tell: assume it still runs
  bool running = false;
  while (const dirent* e = proc->next().value_or(nullptr)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char state = 0;
    long pgrp = 0;
    if (!readStat(e->d_name, state, pgrp) || pgrp != pgid) continue;
    if (state != 'Z' && state != 'X') {
      running = true;
      break;
    }
  }
  return running;
}

namespace {

// utime, stime, cutime and cstime (fields 14 to 17) of /proc/<pid>/stat in
// clock ticks, when its process group is `pgid`.
std::optional<long long> groupMemberTicks(const char* pid, pid_t pgid) {
  char path[sizeof "/proc//stat" + sizeof(dirent::d_name)];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buf[1024];
  const ssize_t n = readSome(fd.get(), buf, sizeof buf);
  if (n <= 0) return std::nullopt;
  std::string_view line(buf, static_cast<std::size_t>(n));
  const auto close = line.rfind(')');
  if (close == std::string_view::npos || close + 2 >= line.size()) return std::nullopt;
  // Counted from "state", the third field: pgrp is the 5th, utime the 14th.
  std::string_view rest = line.substr(close + 2);
  long long values[18] = {};
  for (int field = 3; field <= 17 && !rest.empty(); ++field) {
    const auto space = rest.find(' ');
    const std::string_view token = rest.substr(0, space);
    if (field != 3) std::from_chars(token.data(), token.data() + token.size(), values[field]);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  if (values[5] != pgid) return std::nullopt;
  return values[14] + values[15] + values[16] + values[17];
}

}  // namespace

std::optional<double> processGroupCpuMs(pid_t pgid) {
  if (pgid <= 0) return std::nullopt;
  auto proc = Directory::open("/proc");
  if (!proc) return std::nullopt;
  long long ticks = 0;
  while (const dirent* e = proc->next().value_or(nullptr)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    ticks += groupMemberTicks(e->d_name, pgid).value_or(0);
  }
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  return perSecond > 0 ? static_cast<double>(ticks) * 1000.0 / static_cast<double>(perSecond) : 0.0;
}

}  // namespace platform

namespace platform {

std::vector<pid_t> processesWithEnvironmentEntry(std::string_view entry) {
  std::vector<pid_t> found;
  auto proc = Directory::open("/proc");
  if (!proc) return found;
  const pid_t self = ::getpid();
  while (const dirent* e = proc->next().value_or(nullptr)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    long pid = 0;
    auto r = std::from_chars(e->d_name, e->d_name + std::strlen(e->d_name), pid);
    if (r.ec != std::errc() || pid == self) continue;
    if (environmentHolds(e->d_name, entry)) found.push_back(static_cast<pid_t>(pid));
  }
  return found;
}

}  // namespace platform
