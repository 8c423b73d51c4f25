// The debugger connection over two pipes to a browser process in its own
// process group.
//
// Who owns what: the caller's thread owns `writer_`, `sequence_` (both under
// `writeMu_`, because the event handler may send while a call waits) and the
// shutdown. The reader thread owns the read buffer and is the only producer
// of `messages_`. The exit watcher owns the waiting on the browser process.
// `mu_` guards the queue and the flags the threads signal each other with.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/cdp/cdp_profile.hpp"
#include "platform/fd.hpp"
#include "platform/io.hpp"
#include "platform/json_write.hpp"
#include "platform/process.hpp"

namespace lumivane {

namespace {

using platform::Clock;
using platform::UniqueFd;

constexpr const char* kCommandFailed = "browser command failed: ";

constexpr auto kTermGrace = std::chrono::seconds(1);
// After the grace period the group has been sent SIGKILL; what still runs
// then is waited for this much longer before close gives up on it.
constexpr auto kGroupGoneWait = std::chrono::seconds(5);
constexpr auto kGroupPoll = std::chrono::milliseconds(10);

// The audio client's runtime folder, which would otherwise be made in /tmp
// (linked from the profile) and outlive the browser.
constexpr std::string_view kAudioRuntimeVariable = "PULSE_RUNTIME_PATH=";
constexpr std::string_view kAudioRuntimeDir = "/pulse";
// The fixed command line after the program name; the profile argument is
// completed with the profile directory.
constexpr const char* kProfileArgument = "--user-data-dir=";
constexpr const char* kBrowserArguments[] = {
    "--headless=new",
    "--remote-debugging-pipe",
    kProfileArgument,
    "--no-sandbox",
    "--disable-setuid-sandbox",
    "--disable-dev-shm-usage",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-extensions",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    // Without HardwareMediaKeyHandling a playing media element would hand the
    // desktop's media controls its artwork as a file in /tmp (whatever TMPDIR
    // says) that outlives the browser. WebRtcHideLocalIpsWithMdns would have
    // every peer connection join the multicast DNS group on the machine's
    // interfaces, and a remote candidate named "*.local" be looked up there
    // (under whatever name the resolver rule maps it to); without it such a
    // name goes to the ordinary resolver, which refuses it.
    "--disable-features=MediaRouter,OptimizationHints,HardwareMediaKeyHandling,WebRtcHideLocalIpsWithMdns",
    "--disable-breakpad",
    "--disable-crash-reporter",
    "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
    "--disable-quic",
    "--autoplay-policy=no-user-gesture-required",
    "about:blank",
};

// Containment, after the fixed arguments. The proxy takes every URL whose
// host is an address, loopback included (the browser would otherwise reach
// loopback directly); every name bypasses it and then meets a resolver rule
// that refuses all names, so it fails inside the browser before any packet
// or lookup. The rule must leave the proxy's own address alone. Names never
// reaching the proxy also keeps the browser's own background requests (all
// to its vendor's host names) out of the run's count of refused requests.
// For pictures that are the same in every run: no animation runs on the
// compositor's own clock, every change is rastered whole (a partial raster
// of a changed region can leave one edge pixel off by a shade, differently
// from run to run), and an animated image (APNG, GIF, animated WebP, as an
// element or a CSS image) shows its first frame only: Blink advances those
// frames on the real clock, which the page clock cannot reach. Blink's
// image animation policy 2 is "no animation"; this browser ignores a value
// it cannot read as a number, and policy 1 ("once") ends on the last frame
// at a real-time moment.
constexpr const char* kStillFrameArguments[] = {"--disable-threaded-animation", "--disable-partial-raster",
                                                "--blink-settings=imageAnimationPolicy=2"};
constexpr std::string_view kProxyArgument = "--proxy-server=";
constexpr std::string_view kNamesBypassProxy =
    "--proxy-bypass-list=<-loopback>;*a*;*b*;*c*;*d*;*e*;*f*;*g*;*h*;*i*;*j*;*k*;*l*;*m*;*n*;*o*;*p*;*q*;*r*;*s*;"
    "*t*;*u*;*v*;*w*;*x*;*y*;*z*";
constexpr std::string_view kResolveNothing = "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE ";
// The forced form among the fixed arguments does not stop this browser's
// WebRTC from sending STUN and TURN over UDP to page-chosen ports; this one
// does, and WebRTC's TCP then goes through the proxy, which refuses it.
// It still binds one idle UDP socket per address family on every interface;
// the profile's WebRTC port (see reserveWebRtcPort) makes those binds fail.
constexpr std::string_view kWebRtcThroughProxyOnly = "--webrtc-ip-handling-policy=disable_non_proxied_udp";

// "127.0.0.1" of "http://127.0.0.1:40123".
std::string_view proxyHost(std::string_view origin) {
  if (auto s = origin.find("://"); s != std::string_view::npos) origin.remove_prefix(s + 3);
  return origin.substr(0, origin.rfind(':'));
}

platform::SpawnOptions browserOptions(const std::string& browserPath, const std::string& profileDir,
                                      const std::string& homeEntry, std::string_view proxyOrigin,
                                      bool animationsOnMainThread, int commandsIn, int eventsOut) {
  platform::SpawnOptions options;
  options.path = browserPath;
  options.argv.push_back(browserPath);
  for (const char* a : kBrowserArguments) {
    options.argv.emplace_back(a);
    if (a == kProfileArgument) options.argv.back() += profileDir;
  }
  if (!proxyOrigin.empty()) {
    options.argv.push_back(std::string(kProxyArgument).append(proxyOrigin));
    options.argv.emplace_back(kNamesBypassProxy);
    options.argv.push_back(std::string(kResolveNothing).append(proxyHost(proxyOrigin)));
    options.argv.emplace_back(kWebRtcThroughProxyOnly);
  }
  if (animationsOnMainThread) {
    for (const char* a : kStillFrameArguments) options.argv.emplace_back(a);
  }
  // Nothing of the worker's own environment reaches the browser.
  options.env = {homeEntry, std::string(kAudioRuntimeVariable).append(profileDir).append(kAudioRuntimeDir),
                 "TMPDIR=" + browserTempDir(profileDir), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  options.inherit = {commandsIn, eventsOut};  // the browser's descriptors 3 and 4
  options.newProcessGroup = true;
  return options;
}

std::string encodeCommand(std::int64_t id, std::string_view method, const json::Value& params,
                          std::string_view sessionId) {
  std::string out = "{\"id\":";
  json::appendInt(out, id);
  out += ",\"method\":";
  json::appendQuoted(out, method);
  out += ",\"params\":";
  json::writeValueTree(out, params);
  if (!sessionId.empty()) {
    out += ",\"sessionId\":";
    json::appendQuoted(out, sessionId);
  }
  out += '}';
  return out;
}

// Writes all of `data`. A browser that has gone makes the write fail with
// EPIPE; the SIGPIPE that comes with it is blocked on this thread and taken
// back, so it can neither end the worker nor reach another thread.
Result<void> writeAll(int fd, std::string_view data) {
  sigset_t pipeSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  const int err = platform::writeAll(fd, data);
  if (err == EPIPE && !wasPending) {
    const timespec zero{};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (err != 0) return platform::fail(platform::systemError("write", err));
  return {};
}

class PipeConnection final : public cdp {
 public:
  PipeConnection(platform::Context ctx, std::string homeEntry, UniqueFd webRtcPort, platform::Process browser,
                 UniqueFd reader, UniqueFd writer, UniqueFd wake)
      : ctx_(std::move(ctx)),
        homeEntry_(std::move(homeEntry)),
        webRtcPort_(std::move(webRtcPort)),
        browser_(std::move(browser)),
        reader_(std::move(reader)),
        writer_(std::move(writer)),
        wake_(std::move(wake)) {}

  ~PipeConnection() override { close(); }

  pid_t processGroup() const override { return browser_.pid(); }

  Result<void> start() {
    try {
      watcher_ = std::thread([this] { watch(); });
      readerThread_ = std::thread([this] { readLoop(); });
    } catch (const std::system_error& e) {
      return platform::fail(platform::systemError("thread", e.code().value()));
    }
    return {};
  }

  Result<std::int64_t> send(std::string_view method, const json::Value& params, std::string_view sessionId) override {
    std::lock_guard lock(writeMu_);
    const std::int64_t id = ++sequence_;
    std::string buf = encodeCommand(id, method, params, sessionId);
    buf.push_back('\0');
    if (!writer_) return platform::fail(platform::systemError("write", EBADF));
    LV_TRY(writeAll(writer_.get(), buf));
    return id;
  }

  Result<void> callRaw(const platform::Context& ctx, std::string_view method, const json::Value& params,
                       std::string_view sessionId, json::RawJSON* result) override {
    if (auto gone = abandoned(sessionId)) return platform::fail(*gone);
    LV_ASSIGN_OR_RETURN(const std::int64_t id, send(method, params, sessionId));
    for (;;) {
      LV_ASSIGN_OR_RETURN(auto m, take(ctx));
      if (!m) return platform::fail(ErrDebuggerClosed);
      if (m->id != id) {
        deliver(*m);
        if (auto gone = abandoned(sessionId)) return platform::fail(*gone);
        continue;
      }
      if (!m->error.empty()) return platform::fail(kCommandFailed + std::string(method));
      if (result != nullptr) *result = std::move(m->result);
      return {};
    }
  }

  Result<void> pause(const platform::Context& ctx, platform::Clock::duration d) override {
    const platform::Context until = ctx.withTimeout(d);
    for (;;) {
      auto m = take(until);
      if (!m) break;
      // With the reader gone nothing more can arrive: the rest is a plain wait.
      if (!*m) {
        (void)platform::pause(until, d);
        break;
      }
      deliver(**m);
      if (endPauseWhen && endPauseWhen()) break;
    }
    return ended(ctx);
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    {
      std::lock_guard lock(writeMu_);
      writer_.reset();
    }
    if (watcher_.joinable()) {
      const auto graceEnd = Clock::now() + kTermGrace;
      (void)browser_.signalGroup(SIGTERM);
      if (!waitStopped(graceEnd)) {
        (void)browser_.signalGroup(SIGKILL);
        waitStopped(std::nullopt);
      }
      watcher_.join();
      waitStartedGone(graceEnd);
    }
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    cv_.notify_all();
    const std::uint64_t one = 1;
    if (wake_) (void)!::write(wake_.get(), &one, sizeof one);
    if (readerThread_.joinable()) readerThread_.join();
    reader_.reset();
  }

 private:
  // The next message, waiting while `ctx` lasts; nothing once the queue is
  // closed and empty.
  Result<std::optional<cdpMessage>> take(const platform::Context& ctx) {
    std::unique_lock lock(mu_);
    if (!platform::waitUntilDone(ctx, cv_, lock, [this] { return !messages_.empty() || messagesClosed_; }))
      return platform::fail(*ctx.err());
    if (messages_.empty()) return std::optional<cdpMessage>();
    std::optional<cdpMessage> m(std::move(messages_.front()));
    messages_.pop_front();
    lock.unlock();
    cv_.notify_all();  // room for the reader
    return m;
  }

  // Events go to the handler; replies to other commands (sent alone, or
  // given up on) end here.
  void deliver(const cdpMessage& m) {
    if (m.isEvent() && events) events(m);
  }

  // How a pause ends once its own time is up: the caller's error when the
  // caller's context ended too, otherwise nothing.
  static Result<void> ended(const platform::Context& ctx) {
    if (auto e = ctx.err()) return platform::fail(*e);
    return {};
  }

  void watch() {
    (void)browser_.wait();
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    cv_.notify_all();
  }

  // True once the browser process has ended; false at `until`.
  bool waitStopped(std::optional<Clock::time_point> until) {
    std::unique_lock lock(mu_);
    if (!until) {
      cv_.wait(lock, [this] { return stopped_; });
      return true;
    }
    return cv_.wait_until(lock, *until, [this] { return stopped_; });
  }

  // The browser's children can outlive its main process and still write
  // into the profile; they get the rest of the grace period, then SIGKILL.
  // Programs it started can also leave its group (Chromium's crash handler
  // makes a session of its own) while keeping its environment, with the
  // profile directory as HOME; those are waited for, and ended, alike.
  void waitStartedGone(Clock::time_point graceEnd) {
    const pid_t group = browser_.pid();
    const auto giveUp = graceEnd + kGroupGoneWait;
    for (;;) {
      const bool groupRuns = platform::processGroupRunning(group);
      const auto strays = platform::processesWithEnvironmentEntry(homeEntry_);
      if (!groupRuns && strays.empty()) return;
      const auto now = Clock::now();
      if (now >= graceEnd) {
        (void)browser_.signalGroup(SIGKILL);
        for (pid_t p : strays) ::kill(p, SIGKILL);
      }
      if (now >= giveUp) return;
      std::this_thread::sleep_for(kGroupPoll);
    }
  }

  void readLoop() {
    std::string buf(kReadBufferStart, '\0');
    std::size_t begin = 0;     // first byte not yet consumed
    std::size_t end = 0;       // one past the last byte read
    std::size_t searched = 0;  // bytes from `begin` known to hold no NUL
    bool eof = false;
    for (;;) {
      const std::string_view pending(buf.data() + begin, end - begin);
      if (eof || pending.find('\0', searched) != std::string_view::npos) {
        auto split = splitCDP(pending, eof);
        if (!split || !split->message) break;  // cut off inside a message, or no more
        cdpMessage m;
        if (!json::readRecord(*split->message, m, json::Unknown::Ignore)) break;
        if (!enqueue(std::move(m))) break;
        begin += split->consumed;
        searched = 0;
        continue;
      }
      searched = pending.size();
      if (begin > 0) {
        std::memmove(buf.data(), buf.data() + begin, pending.size());
        end -= begin;
        begin = 0;
      }
      if (end == buf.size()) {
        if (buf.size() >= kReadBufferMax) break;  // the message and its NUL cannot fit
        buf.resize(std::min(buf.size() * 2, kReadBufferMax));
      }
      if (!waitReadable()) break;
      ssize_t n = ::read(reader_.get(), buf.data() + end, buf.size() - end);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        break;
      }
      if (n == 0) eof = true;
      end += static_cast<std::size_t>(n);
    }
    {
      std::lock_guard lock(mu_);
      messagesClosed_ = true;
    }
    cv_.notify_all();
  }

  // Waits for input or for close; false when the reader must stop.
  bool waitReadable() {
    pollfd fds[2] = {{reader_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    for (;;) {
      int r = ::poll(fds, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return false;
      if (fds[1].revents != 0) return false;
      return true;
    }
  }

  // Queues one message, waiting for room while the browser runs and the
  // overall context lasts; false when the reader must stop instead.
  bool enqueue(cdpMessage m) {
    std::unique_lock lock(mu_);
    if (messages_.size() >= kMessageQueueSize) {
      bool ok = platform::waitUntilDone(
          ctx_, cv_, lock, [this] { return messages_.size() < kMessageQueueSize || stopped_ || closing_; });
      if (!ok || messages_.size() >= kMessageQueueSize) return false;
    }
    messages_.push_back(std::move(m));
    lock.unlock();
    cv_.notify_all();
    return true;
  }

  platform::Context ctx_;  // the overall context; bounds the reader's waits
  std::string homeEntry_;  // the browser's HOME entry, which marks what it started
  UniqueFd webRtcPort_;    // held until the browser and what it started are gone
  platform::Process browser_;
  UniqueFd reader_;
  UniqueFd writer_;
  UniqueFd wake_;  // eventfd that ends the reader's wait for input at close

  std::mutex writeMu_;
  std::int64_t sequence_ = 0;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<cdpMessage> messages_;
  bool messagesClosed_ = false;
  bool stopped_ = false;
  bool closing_ = false;

  std::thread watcher_;
  std::thread readerThread_;
  bool closed_ = false;
};

}  // namespace

Result<std::unique_ptr<cdp>> openCDP(const platform::Context& ctx, const std::string& browserPath,
                                     const std::string& profileDir, std::string_view proxyOrigin,
                                     bool animationsOnMainThread) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return platform::fail(platform::systemError("pipe", errno));
  UniqueFd commandsIn(fds[0]);
  UniqueFd commandsOut(fds[1]);
  if (::pipe2(fds, O_CLOEXEC) != 0) return platform::fail(platform::systemError("pipe", errno));
  UniqueFd eventsIn(fds[0]);
  UniqueFd eventsOut(fds[1]);
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
  if (!wake) return platform::fail(platform::systemError("eventfd", errno));

  const std::string homeEntry = browserHomeEntry(profileDir);
  LV_ASSIGN_OR_RETURN(UniqueFd webRtcPort, reserveWebRtcPort(profileDir));
  LV_ASSIGN_OR_RETURN(auto browser, platform::Process::spawn(browserOptions(browserPath, profileDir, homeEntry,
                                                                            proxyOrigin, animationsOnMainThread,
                                                                            commandsIn.get(), eventsOut.get())));
  // Without our copies of the browser's ends, the reader sees the end of
  // input as soon as the browser's side is gone.
  commandsIn.reset();
  eventsOut.reset();

  auto conn = std::make_unique<PipeConnection>(ctx, homeEntry, std::move(webRtcPort), std::move(browser),
                                               std::move(eventsIn), std::move(commandsOut), std::move(wake));
  LV_TRY(conn->start());
  return std::unique_ptr<cdp>(std::move(conn));
}

}  // namespace lumivane
