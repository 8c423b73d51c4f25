#include "job.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/verdict/run_binding.hpp"
#include "lumivane/verdict/run_record.hpp"
#include "platform/error.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/io.hpp"
#include "platform/json_write.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace lumivane::job {

namespace {

// The result is a few hundred KiB at most; anything near this is broken.
constexpr std::size_t kStreamCap = 64u << 20;
constexpr int kJobFailure = 2;

// SIGINT and SIGTERM blocked for the job's lifetime and read from a signalfd,
// so they are forwarded rather than ending the job before the worker, or
// before its outcome is stored. One that arrives after the worker ended has
// nobody left to stop and is dropped.
class SignalWatch {
 public:
  SignalWatch() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set_, &old_);
    fd_.reset(::signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!fd_) error_ = errno;
  }
  ~SignalWatch() {
    while (fd_ && take() != 0) {
    }
    fd_.reset();
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  int fd() const { return fd_.get(); }
  int error() const { return error_; }  // errno of a failed signalfd, else 0
  // The next pending signal's number, or 0.
  int take() const {
    signalfd_siginfo info{};
    return platform::readSome(fd_.get(), &info, sizeof info) == sizeof info ? static_cast<int>(info.ssi_signo) : 0;
  }

 private:
  sigset_t set_{};
  sigset_t old_{};
  platform::UniqueFd fd_;
  int error_ = 0;
};

platform::Result<platform::UniqueFd> memoryFile(const char* name) {
  platform::UniqueFd fd(::memfd_create(name, MFD_CLOEXEC));
  if (!fd) return platform::fail(platform::systemError("memfd_create", errno));
  return fd;
}

std::string contents(int fd) {
  std::string bytes;
  char buf[65536];
  while (bytes.size() < kStreamCap) {
    ssize_t n = platform::preadSome(fd, buf, sizeof buf, static_cast<off_t>(bytes.size()));
    if (n <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

struct Outcome {
  int status = kJobFailure;
  std::string out;
  std::string err;
};

// Waits for the worker to end, passing on every SIGINT and SIGTERM.
platform::Result<int> waitForwardingSignals(platform::Process& worker, const SignalWatch& signals) {
  // Through syscall: glibc 2.36 declares pidfd_open without C linkage.
  platform::UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, worker.pid(), 0)));
  if (!exited) return platform::fail(platform::systemError("pidfd_open", errno));
  pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {exited.get(), POLLIN, 0}};
  while (true) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return platform::fail(platform::systemError("poll", errno));
    }
    if (fds[0].revents != 0) {
      while (int sig = signals.take()) (void)worker.signalGroup(sig);
    }
    if (fds[1].revents != 0) break;
  }
  LV_ASSIGN_OR_RETURN(int status, worker.wait());
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

platform::Result<Outcome> runWorker(const JobPaths& paths, const std::vector<std::string>& args,
                                    const SignalWatch& signals) {
  if (signals.error() != 0) return platform::fail(platform::systemError("signalfd", signals.error()));
  LV_ASSIGN_OR_RETURN(auto out, memoryFile("worker-stdout"));
  LV_ASSIGN_OR_RETURN(auto err, memoryFile("worker-stderr"));

  platform::SpawnOptions options;
  options.path = paths.worker;
  options.argv.push_back(paths.worker);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  for (char** e = environ; *e != nullptr; ++e) options.env.emplace_back(*e);
  options.stdoutFd = out.get();
  options.stderrFd = err.get();
  // Its own group, so a forwarded signal reaches the worker alone (the
  // browser has a group of its own and is the worker's to stop).
  options.newProcessGroup = true;
  LV_ASSIGN_OR_RETURN(auto worker, platform::Process::spawn(options));
  LV_ASSIGN_OR_RETURN(int status, waitForwardingSignals(worker, signals));

  // As the container's first process the job inherits every orphan; reap
  // the ones that ended with the worker.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  return Outcome{status, contents(out.get()), contents(err.get())};
}

std::string failureRecord(int status, std::string_view error) {
  while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.remove_suffix(1);
  std::string json = "{\"status\":";
  platform::json::appendInt(json, status);
  json += ",\"error\":";
  platform::json::appendQuoted(json, error);
  json += "}\n";
  return json;
}

std::string inOutput(const JobPaths& paths, const char* name) { return paths.output + "/" + name; }

platform::Result<void> store(const JobPaths& paths, const Outcome& outcome) {
  const bool ok = outcome.status == 0;
  const char* keep = ok ? kResultFile : kFailureFile;
  const char* drop = ok ? kFailureFile : kResultFile;
  LV_TRY(
      platform::writeFilePrivate(inOutput(paths, keep), ok ? outcome.out : failureRecord(outcome.status, outcome.err)));
  if (::unlink(inOutput(paths, drop).c_str()) != 0 && errno != ENOENT)
    return platform::fail(platform::systemError("remove " + inOutput(paths, drop), errno));
  return {};
}

// The run record beside the outcome; a stale one from an earlier attempt goes
// when the work order could not be read.
platform::Result<void> storeRunRecord(const JobPaths& paths, const std::optional<std::string>& work,
                                      const Outcome& outcome) {
  const std::string path = paths.output + "/" + verdict::kRunRecordFile;
  if (!work) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return platform::fail(platform::systemError("remove " + path, errno));
    return {};
  }
  const auto run = verdict::runRecordOf(*work, outcome.status == 0 ? std::string_view(outcome.out) : std::string_view(),
                                        verdict::screenshotIn(paths.output).value_or(std::nullopt), outcome.status,
                                        baseline::framesDigestIn(paths.output).value_or(""),
                                        paths.steppedClock ? verdict::kSteppedClock : verdict::kRealClock);
  return platform::writeFilePrivate(path, verdict::writeRunRecord(run));
}

void pass(std::FILE* to, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), to);
  std::fflush(to);
}

}  // namespace

const char* const kJobHelp =
    "Usage: lumivane-job [--clock stepped|real]\n"
    "The browser QA worker for job engines that keep files rather than logs. Runs the worker (lumivane) on\n"
    "/input/work.json and /input/frontend in a child process, passes SIGINT and SIGTERM on to it, and stores\n"
    "its outcome in /output: result.json (the worker's result) when it exits 0, otherwise failure.json\n"
    "({\"status\":N,\"error\":\"...\"}); beside it run.json (the run record binding the result to the order),\n"
    "screenshot.png and frames/. --clock stepped (the default) runs the page on time the driver advances,\n"
    "--clock real on the wall clock; no other option or operand. Exit status: the worker's, or 2 when the\n"
    "outcome could not be stored.\n"
    "Documentation: README.md (\"In a pipeline\", \"Job mode\"; \"The work order\", \"The result\").\n";

bool asksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.size() < 2 || arg.front() != '-' || arg == "--") return false;
    std::string_view name = std::string_view(arg).substr(arg[1] == '-' ? 2 : 1);
    name = name.substr(0, name.find('='));
    // Whatever the first option is, it decides, as in the worker.
    return name == "h" || name == "help";
  }
  return false;
}

int runJob(const JobPaths& paths, const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  const SignalWatch signals;
  // Read before the worker starts, so that the record names the bytes it read.
  auto workRead = platform::readFileCapped(paths.work, WorkReadCap);
  const std::optional<std::string> work = workRead ? std::optional<std::string>(std::move(*workRead)) : std::nullopt;
  auto outcome = runWorker(paths, args, signals);
  if (!outcome) {
    outcome = Outcome{kJobFailure, "", "job: " + outcome.error().text()};
    pass(err, outcome->err + "\n");
  } else {
    pass(out, outcome->out);
    pass(err, outcome->err);
  }
  if (auto stored = store(paths, *outcome); !stored) {
    std::fprintf(err, "job: the outcome could not be stored: %s\n", stored.error().text().c_str());
    return kJobFailure;
  }
  if (auto stored = storeRunRecord(paths, work, *outcome); !stored) {
    std::fprintf(err, "job: the run record could not be stored: %s\n", stored.error().text().c_str());
    return kJobFailure;
  }
  return outcome->status;
}

}  // namespace lumivane::job
