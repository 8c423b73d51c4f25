#include "job.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include "lumivane/baseline/frames_folder.hpp"
#include "lumivane/sign/run_signature.hpp"
#include "lumivane/supervise/worker_bound.hpp"
#include "lumivane/supervise/worker_temp.hpp"
#include "lumivane/trace/trace_file.hpp"
#include "lumivane/verdict/run_binding.hpp"
#include "lumivane/verdict/run_record.hpp"
#include "lumivane/visual/amounts_file.hpp"
#include "platform/context.hpp"
#include "platform/error.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/io.hpp"
#include "platform/json_write.hpp"
#include "platform/process.hpp"

namespace lumivane::job {

namespace {

using namespace std::chrono_literals;

// A worker passed SIGINT or SIGTERM shuts its browser down and reports
// within this, unless it is stuck.
constexpr auto kSignalGrace = 5s;
// Between the job's own SIGTERM to the worker's group and its SIGKILL. With
// kSignalGrace it fits in a pod's grace period of 15 s.
constexpr auto kStopGrace = 3s;
constexpr auto kGoneWait = 5s;
constexpr auto kGonePoll = 20ms;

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
  std::string cause;  // why the job stopped the worker, when it did
};

struct WorkerEnd {
  int status = kJobFailure;
  std::string cause;
};

std::string signalName(int sig) { return sig == SIGINT ? "SIGINT" : "SIGTERM"; }

std::string boundText(std::chrono::milliseconds bound) {
  return "the run did not end within its bound of " + std::to_string(bound.count()) + " ms";
}

int pollTimeout(platform::Clock::time_point at) {
  if (at == platform::Clock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - platform::Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

// What is left of the worker's group once the worker itself has ended (a
// process it started and did not wait for) goes with it, waited for at most
// kGoneWait.
void endRestOfGroup(pid_t group) {
  const auto giveUp = platform::Clock::now() + kGoneWait;
  while (platform::processGroupRunning(group) && platform::Clock::now() < giveUp) {
    (void)::kill(-group, SIGKILL);
    std::this_thread::sleep_for(kGonePoll);
  }
}

// Waits for the worker to end, passing on every SIGINT and SIGTERM. A worker
// stuck where it never looks at its deadline or its signals would hold the
// job forever, so the job steps in: when `bound` has passed, or kSignalGrace
// after it passed a signal on, it sends the worker's group SIGTERM and,
// kStopGrace later, SIGKILL, which nothing can ignore.
platform::Result<WorkerEnd> waitWithin(platform::Process& worker, const SignalWatch& signals,
                                       std::chrono::milliseconds bound) {
  // Through syscall: glibc 2.36 declares pidfd_open without C linkage.
  platform::UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, worker.pid(), 0)));
  if (!exited) return platform::fail(platform::systemError("pidfd_open", errno));
  enum class Step { Stop, Kill, Wait };
  Step next = Step::Stop;
  auto actAt = platform::Clock::now() + bound;
  WorkerEnd end;
  pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {exited.get(), POLLIN, 0}};
  while (true) {
    if (::poll(fds, 2, pollTimeout(actAt)) < 0) {
      if (errno == EINTR) continue;
      return platform::fail(platform::systemError("poll", errno));
    }
    if (fds[1].revents != 0) break;
    if (fds[0].revents != 0) {
      while (int sig = signals.take()) {
        (void)worker.signalGroup(sig);
        if (!end.cause.empty()) continue;
        end.cause = "stopped by " + signalName(sig);
        actAt = std::min(actAt, platform::Clock::now() + kSignalGrace);
      }
    }
    if (platform::Clock::now() < actAt) continue;
    switch (next) {
      case Step::Stop:
        if (end.cause.empty()) end.cause = boundText(bound);
        (void)worker.signalGroup(SIGTERM);
        next = Step::Kill;
        actAt = platform::Clock::now() + kStopGrace;
        break;
      case Step::Kill:
        (void)worker.signalGroup(SIGKILL);
        next = Step::Wait;
        actAt = platform::Clock::time_point::max();
        break;
      case Step::Wait: break;
    }
  }
  LV_ASSIGN_OR_RETURN(int status, worker.wait());
  endRestOfGroup(worker.pid());
  end.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return end;
}

platform::Result<Outcome> runWorker(const JobPaths& paths, const std::vector<std::string>& args,
                                    const SignalWatch& signals, std::chrono::milliseconds bound) {
  if (signals.error() != 0) return platform::fail(platform::systemError("signalfd", signals.error()));
  LV_ASSIGN_OR_RETURN(auto out, memoryFile("worker-stdout"));
  LV_ASSIGN_OR_RETURN(auto err, memoryFile("worker-stderr"));
  // The worker's browser profile and lock directory go in here, so that
  // what a stopped worker left can be found and cleared.
  LV_ASSIGN_OR_RETURN(auto temp, supervise::WorkerTemp::create(platform::tempDirectory()));

  platform::SpawnOptions options;
  options.path = paths.worker;
  options.argv.push_back(paths.worker);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = temp.childEnvironment();
  options.stdoutFd = out.get();
  options.stderrFd = err.get();
  // Its own group, so a forwarded signal reaches the worker alone (the
  // browser has a group of its own and is the worker's to stop).
  options.newProcessGroup = true;
  LV_ASSIGN_OR_RETURN(auto worker, platform::Process::spawn(options));
  auto end = waitWithin(worker, signals, bound);
  // A browser the worker could not shut down, its profile and lock directory.
  temp.clear();
  if (!end) return platform::fail(end.error());

  // As the container's first process the job inherits every orphan; reap
  // the ones that ended with the worker.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  return Outcome{end->status, contents(out.get()), contents(err.get()), end->cause};
}

// The cause of a stop comes first, then what the worker said, if anything.
std::string failureRecord(int status, std::string_view cause, std::string_view error) {
  while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.remove_suffix(1);
  std::string text(cause);
  if (!text.empty() && !error.empty()) text += "; ";
  text += error;
  std::string json = "{\"status\":";
  platform::json::appendInt(json, status);
  json += ",\"error\":";
  platform::json::appendQuoted(json, text);
  json += "}\n";
  return json;
}

std::string inOutput(const JobPaths& paths, const char* name) { return paths.output + "/" + name; }

platform::Result<void> store(const JobPaths& paths, const Outcome& outcome) {
  const bool ok = outcome.status == 0;
  const char* keep = ok ? kResultFile : kFailureFile;
  const char* drop = ok ? kFailureFile : kResultFile;
  LV_TRY(platform::writeFilePrivate(inOutput(paths, keep),
                                    ok ? outcome.out : failureRecord(outcome.status, outcome.cause, outcome.err)));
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
    return sign::storeSignature(paths.output, nullptr, "");
  }
  const auto run = verdict::runRecordOf(*work, outcome.status == 0 ? std::string_view(outcome.out) : std::string_view(),
                                        verdict::screenshotIn(paths.output).value_or(std::nullopt), outcome.status,
                                        baseline::framesDigestIn(paths.output).value_or(""),
                                        paths.steppedClock ? verdict::kSteppedClock : verdict::kRealClock,
                                        visual::amountsDigestIn(paths.output).value_or(""));
  const std::string record = verdict::writeRunRecord(run);
  LV_TRY(platform::writeFilePrivate(path, record));
  return sign::storeSignature(paths.output, paths.signingKey, record);
}

// What an earlier attempt at an order may have left in the output folder.
// All of it goes before the run, so that whatever this attempt stores and
// binds is its own: a refused order must not bind the screenshot of the
// attempt before it.
platform::Result<void> clearOutput(const JobPaths& paths) {
  for (const char* name : {kResultFile, kFailureFile, verdict::kRunRecordFile, sign::kSignatureFile,
                           verdict::kScreenshotFile, kTraceFile, visual::kAmountsFile}) {
    const std::string path = inOutput(paths, name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return platform::fail(platform::systemError("remove " + path, errno));
  }
  const std::string frames = inOutput(paths, baseline::kFramesFolder);
  std::error_code ec;
  std::filesystem::remove_all(frames, ec);
  if (ec) return platform::fail(platform::systemError("remove " + frames, ec.value()));
  return {};
}

void pass(std::FILE* to, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), to);
  std::fflush(to);
}

}  // namespace

const char* const kJobHelp =
    "Usage: lumivane-job [--clock stepped|real] [--sign-key FILE] | --version | --help\n"
    "The browser QA worker for job engines that keep files rather than logs. Runs the worker (lumivane)\n"
    "on /input/work.json and /input/frontend in a child process, passes SIGINT and SIGTERM on to it, and\n"
    "stores its outcome in /output: result.json (the worker's result) when it exits 0, otherwise\n"
    "failure.json ({\"status\":N,\"error\":\"...\"}); beside it run.json (the run record binding the result to\n"
    "the order), screenshot.png, frames/, amounts.json (the amounts the frames showed) and trace.json (how\n"
    "the run went). --clock stepped (the default)\n"
    "runs the page on time the driver advances, --clock real on the wall clock. --sign-key FILE (or the\n"
    "environment variable LUMIVANE_SIGN_KEY_FILE naming it) signs run.json with that Ed25519 PEM private\n"
    "key into run.json.sig, for lumivane-report --trust. --version prints the program's name and version.\n"
    "Any other option or operand is refused with status 2 before anything in /output is touched. Each run\n"
    "first removes what an earlier attempt left in /output (result.json, failure.json, run.json,\n"
    "run.json.sig, screenshot.png, frames/, amounts.json, trace.json). The run is bounded: the worker has the order's\n"
    "timeoutMs plus 30 s (at most 165 s, also when the order cannot be read), and 5 s after a SIGINT or\n"
    "SIGTERM it was passed; then its process group gets SIGTERM and, 3 s later, SIGKILL, the browser it\n"
    "left is killed and its profile removed, and failure.json names the cause (\"the run did not end\n"
    "within its bound of N ms\", \"stopped by SIGTERM\"). Exit status: the worker's (128 plus the signal's\n"
    "number when one ended it), or 2 when the outcome could not be stored.\n"
    "Documentation: README.md (\"In a pipeline\", \"Job mode\"; \"The work order\", \"The result\").\n";

int runJob(const JobPaths& paths, const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (auto cleared = clearOutput(paths); !cleared) {
    std::fprintf(err, "job: the output of an earlier attempt could not be removed: %s\n",
                 cleared.error().text().c_str());
    return kJobFailure;
  }
  const SignalWatch signals;
  // Read before the worker starts, so that the record names the bytes it read.
  auto workRead = platform::readFileCapped(paths.work, WorkReadCap);
  const std::optional<std::string> work = workRead ? std::optional<std::string>(std::move(*workRead)) : std::nullopt;
  const auto bound = supervise::childDeadline(work ? supervise::budgetOf(*work) : 0);
  auto outcome = runWorker(paths, args, signals, bound);
  if (!outcome) {
    outcome = Outcome{kJobFailure, "", "job: " + outcome.error().text()};
    pass(err, outcome->err + "\n");
  } else {
    pass(out, outcome->out);
    pass(err, outcome->err);
    if (outcome->status != 0 && !outcome->cause.empty()) pass(err, "job: " + outcome->cause + "\n");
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
