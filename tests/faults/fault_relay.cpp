// A browser stand-in for fault tests that is the real browser: it becomes
// the browser program itself (same process, so the worker's child is the
// browser), after forking a relay that sits between the worker's debugger
// pipes and the browser's. The relay passes every message through and,
// when the chosen command goes by for the chosen time, injects one fault at
// exactly that point of the conversation:
//
//   kill          SIGKILL to the browser's main process, then the relay ends
//                 too (like a crash: both pipes close on the worker's side)
//   close-events  the worker's event pipe is closed while the browser keeps
//                 running; commands still reach the browser
//   stop          SIGSTOP to the browser's main process: it neither answers
//                 nor ends, and only SIGKILL (which a stopped process cannot
//                 hold off) takes it down
//   pass          nothing (a control for the relay itself)
//
// Usage: fault_relay ACTION METHOD COUNT BROWSER [ARGS...]
// The worker's descriptors 3 (commands in) and 4 (events out) are expected
// as Chromium expects them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int kWorkerCommands = 3;
constexpr int kWorkerEvents = 4;
constexpr std::size_t kChunk = 65536;

enum class Action { pass, kill, closeEvents, stop };

bool writeAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

struct Relay {
  Action action;
  std::string needle;  // "\"method\":\"<METHOD>\""
  long count;
  pid_t browser;
  int toBrowser;
  int fromBrowser;
  int toWorker = kWorkerEvents;
  std::string pending;
  long seen = 0;

  // Forwards whole commands; false when the relay has to end.
  bool commands(const char* data, std::size_t n) {
    pending.append(data, n);
    for (std::size_t nul; (nul = pending.find('\0')) != std::string::npos;) {
      std::string_view message(pending.data(), nul);
      if (message.find(needle) != std::string_view::npos && ++seen == count) {
        if (action == Action::kill) {
          ::kill(browser, SIGKILL);
          return false;
        }
        if (action == Action::stop) ::kill(browser, SIGSTOP);
        if (action == Action::closeEvents && toWorker >= 0) {
          ::close(toWorker);
          toWorker = -1;
        }
      }
      if (toBrowser >= 0 && !writeAll(toBrowser, pending.data(), nul + 1)) {
        ::close(toBrowser);
        toBrowser = -1;
      }
      pending.erase(0, nul + 1);
    }
    return true;
  }

  void run() {
    char buf[kChunk];
    bool workerOpen = true;
    for (;;) {
      pollfd fds[2] = {{workerOpen ? kWorkerCommands : -1, POLLIN, 0}, {fromBrowser, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) {
        ssize_t n = ::read(kWorkerCommands, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          // The worker hung up: so does the browser's command pipe, which
          // is how the worker asks the browser to end.
          workerOpen = false;
          if (toBrowser >= 0) ::close(toBrowser);
          toBrowser = -1;
        } else if (!commands(buf, static_cast<std::size_t>(n))) {
          return;
        }
      }
      if (fds[1].revents != 0) {
        ssize_t n = ::read(fromBrowser, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the browser is gone
        // After close-events the browser's output is still drained, so it
        // never blocks on a full pipe.
        if (toWorker >= 0 && !writeAll(toWorker, buf, static_cast<std::size_t>(n))) {
          ::close(toWorker);
          toWorker = -1;
        }
      }
    }
  }
};

[[noreturn]] void usage() {
  std::fputs("usage: fault_relay pass|kill|close-events|stop METHOD COUNT BROWSER [ARGS...]\n", stderr);
  std::exit(64);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) usage();
  const std::string_view a = argv[1];
  Action action = a == "kill"           ? Action::kill
                  : a == "close-events" ? Action::closeEvents
                  : a == "stop"         ? Action::stop
                                        : Action::pass;
  if (action == Action::pass && a != "pass") usage();
  const long count = std::strtol(argv[3], nullptr, 10);
  if (count < 1) usage();

  int cmd[2];
  int evt[2];
  if (::pipe2(cmd, O_CLOEXEC) != 0 || ::pipe2(evt, O_CLOEXEC) != 0) return 70;
  const pid_t browser = ::getpid();
  const pid_t relay = ::fork();
  if (relay < 0) return 70;
  if (relay == 0) {
    ::signal(SIGPIPE, SIG_IGN);
    ::close(cmd[0]);
    ::close(evt[1]);
    Relay r{action, std::string("\"method\":\"") + argv[2] + "\"", count, browser, cmd[1], evt[0]};
    r.run();
    ::_exit(0);
  }
  // The browser: its pipes are the relay's, and the worker's ends are gone
  // from it, so only the relay speaks for it.
  if (::dup2(cmd[0], kWorkerCommands) < 0 || ::dup2(evt[1], kWorkerEvents) < 0) return 70;
  ::execv(argv[4], argv + 4);
  return 127;
}
