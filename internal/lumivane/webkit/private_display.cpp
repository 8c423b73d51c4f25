/*
 * Starts an Xvfb server with an authority file of its own and learns over a pipe which display
 * number it took. The cookie file is written first, then the server is spawned holding the pipe's
 * write end, then start waits for the number. If a step fails, the half-built PrivateDisplay is
 * destroyed on return and its close ends a server that is already running. The lock and socket
 * paths come from the number, and close unlinks them after checking that the lock names this
 * server's process.
 */
#include "lumivane/webkit/private_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <thread>

#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/io.hpp"

namespace lumivane {

const platform::Error ErrDisplay{"private display did not start"};

namespace {

using platform::Clock;

constexpr auto kTermGrace = std::chrono::seconds(2);
constexpr auto kKillWait = std::chrono::seconds(5);
constexpr auto kPoll = std::chrono::milliseconds(5);
constexpr std::size_t kCookieSize = 16;
constexpr std::uint16_t kFamilyWild = 0xFFFF;

// The length takes two bytes, high byte first: the 18 characters of "MIT-MAGIC-COOKIE-1" are
// preceded by 00 12. A length above 65535 would lose its upper bits; the fields written here are
// far shorter.
void appendCounted(std::string& out, std::string_view bytes) {
  out += static_cast<char>((bytes.size() >> 8) & 0xFF);
  out += static_cast<char>(bytes.size() & 0xFF);
  out += bytes;
}

// One authority entry for any address and any display number (the number is
// not known before the server starts): the X authority file's layout is
// family, address, number, name and data, each length-prefixed, big-endian.
platform::Result<std::string> cookieFile() {
  std::array<char, kCookieSize> cookie{};
  platform::UniqueFd random(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  // A short read counts as a failure too, so a cookie whose tail is still zero is not written.
  if (!random || platform::readSome(random.get(), cookie.data(), cookie.size()) != static_cast<ssize_t>(kCookieSize))
    return platform::fail(platform::wrapReason(ErrDisplay, "no random cookie"));
  std::string out;
  // The family goes out as FF FF, and each of the two empty fields after it as the length 00 00
  // with no data.
  out += static_cast<char>(kFamilyWild >> 8);
  out += static_cast<char>(kFamilyWild & 0xFF);
  appendCounted(out, "");
  appendCounted(out, "");
  appendCounted(out, "MIT-MAGIC-COOKIE-1");
  appendCounted(out, std::string_view(cookie.data(), cookie.size()));
  return out;
}

// The display number Xvfb writes on `fd` ("<n>\n") once it accepts clients.
platform::Result<int> readDisplayNumber(const platform::Context& ctx, int fd, Clock::time_point deadline) {
  std::string text;
  while (text.find('\n') == std::string::npos) {
    if (ctx.done()) return platform::fail(*ctx.err());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The cast rounds down, so less than a whole millisecond left already counts as out of time.
    if (left <= 0) return platform::fail(platform::wrapReason(ErrDisplay, "no display number in time"));
    pollfd p{fd, POLLIN, 0};
    // Waiting in slices of at most 100 ms lets the loop notice a cancelled context long before the
    // deadline.
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    if (r < 0 && errno != EINTR) return platform::fail(platform::systemError("poll", errno));
    if (r <= 0) continue;
    char buf[32];
    const ssize_t n = platform::readSome(fd, buf, sizeof buf);
    if (n <= 0) return platform::fail(platform::wrapReason(ErrDisplay, "Xvfb ended before it was ready"));
    text.append(buf, static_cast<std::size_t>(n));
    // Bounds the text when no line feed comes; the check after the loop then refuses it.
    if (text.size() > 16) break;
  }
  int number = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The digits must run right up to the line feed: "99\n" gives 99, "99x\n" is refused. If the
  // loop stopped at the size cap, `end` may be the string's terminating null, which can be read
  // and is not a line feed.
  if (ec != std::errc() || end == text.data() || *end != '\n' || number < 0)
    return platform::fail(platform::wrapReason(ErrDisplay, "unreadable display number"));
  return number;
}

// Tests the group before the clock, so a group that is already gone gives true even when `until`
// has passed.
bool waitGone(pid_t group, Clock::time_point until) {
  while (platform::processGroupRunning(group)) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

// The lock names the server's process id in ten columns.
bool lockNames(const std::string& lock, pid_t pid) {
  auto text = platform::readFileCapped(lock, 64);
  if (!text) return false;
  long named = -1;
  std::string_view t = *text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  // from_chars does not skip blanks, hence the loop above. Text without a number leaves -1, which
  // matches no real process id.
  std::from_chars(t.data(), t.data() + t.size(), named);
  return named == pid;
}

}  // namespace

std::string displayLockPath(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }
std::string displaySocketPath(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }

platform::Result<PrivateDisplay> PrivateDisplay::start(const platform::Context& ctx, const DisplayOptions& options) {
  if (options.width <= 0 || options.height <= 0) return platform::fail(platform::wrapReason(ErrDisplay, "no size"));
  PrivateDisplay display;
  display.authFile_ = options.privateDir + "/xauthority";
  LV_ASSIGN_OR_RETURN(const std::string cookie, cookieFile());
  // The file must exist before the spawn, because the server is given its path on the command
  // line.
  LV_TRY(platform::writeFilePrivate(display.authFile_, cookie));

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return platform::fail(platform::systemError("pipe", errno));
  platform::UniqueFd readEnd(fds[0]);
  platform::UniqueFd writeEnd(fds[1]);

  platform::SpawnOptions spawn;
  spawn.path = options.xvfbPath;
  spawn.argv = {options.xvfbPath, "-displayfd", "3", "-nolisten", "tcp", "-auth", display.authFile_, "-screen", "0",
                std::to_string(options.width) + "x" + std::to_string(options.height) + "x24", "-nocursor",
                // Ends the server when its last client leaves: a worker killed
                // hard ends its helper (its command pipe closes), and with it
                // the display, which then removes its own lock and socket.
                "-terminate"};
  spawn.env = {"PATH=/usr/bin:/bin", "HOME=" + options.privateDir, "TMPDIR=" + options.privateDir};
  // The inherited descriptor has to be number 3 in the server, as -displayfd names it.
  spawn.inherit = {writeEnd.get()};
  spawn.newProcessGroup = true;
  LV_ASSIGN_OR_RETURN(display.server_, platform::Process::spawn(spawn));
  // With our copy closed, the read end reports end of file as soon as Xvfb dies; otherwise a
  // failed start would last until the deadline.
  writeEnd.reset();
  LV_ASSIGN_OR_RETURN(display.number_, readDisplayNumber(ctx, readEnd.get(), Clock::now() + options.startDeadline));
  return display;
}

PrivateDisplay& PrivateDisplay::operator=(PrivateDisplay&& o) noexcept {
  if (this != &o) {
    // Ends the server this object already runs before its process handle is overwritten.
    close();
    server_ = std::move(o.server_);
    number_ = std::exchange(o.number_, -1);
    authFile_ = std::move(o.authFile_);
  }
  return *this;
}

void PrivateDisplay::close() {
  const pid_t pid = server_.pid();
  if (pid <= 0) return;
  // Given SIGTERM, Xvfb removes its own lock and socket.
  (void)server_.signalGroup(SIGTERM);
  // The two waits together bound close to about seven seconds for a server that will not die.
  if (!waitGone(pid, Clock::now() + kTermGrace)) {
    (void)server_.signalGroup(SIGKILL);
    (void)waitGone(pid, Clock::now() + kKillWait);
  }
  server_ = platform::Process();  // reaps it
  if (number_ >= 0) {
    const std::string lock = displayLockPath(number_);
    // Once the server is gone another one may have taken the same number, so the files go only if
    // the lock still holds our process id.
    if (lockNames(lock, pid)) {
      ::unlink(displaySocketPath(number_).c_str());
      ::unlink(lock.c_str());
    }
  }
  number_ = -1;
}

}  // namespace lumivane
