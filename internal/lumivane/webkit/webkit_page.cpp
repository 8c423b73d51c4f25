/*
 * Runs the page helper in a process group of its own on a private display, and turns its line
 * protocol into blocking calls and an event queue. start sets up the folder, the display, the
 * pipes and the helper, then a reader thread, and waits for the helper's version. command sends
 * one JSON line under a fresh id and sleeps on `cv` until the reader stores the reply with that
 * id, the reader ends or time runs out. Helper events and console lines go into a bounded queue
 * that nextEvent drains. close takes down helper, reader, display and folder in that order.
 */
#include "lumivane/webkit/webkit_page.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "lumivane/webkit/page_protocol.hpp"
#include "lumivane/webkit/private_display.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"
#include "platform/io.hpp"
#include "platform/json_strict.hpp"
#include "platform/json_write.hpp"
#include "platform/process.hpp"

namespace lumivane {

// ErrPageUnresponsive leaves the helper running, so later commands can still be sent; after
// ErrHelperGone the page object is of no more use.
const platform::Error ErrHelperGone{"WebKit page helper ended"};
const platform::Error ErrPageUnresponsive{"page stopped answering; its web process was ended"};
const platform::Error ErrPageCommand{"WebKit page command failed"};

namespace {

namespace json = platform::json;
namespace wp = webkitpage;
using platform::Clock;
using platform::UniqueFd;
using Object = json::Value::Object;

constexpr std::string_view kHelperName = "lumivane-webkit-page";
constexpr std::string_view kTooLong = "command too long";
// Every program the helper starts carries this entry, so those that leave
// its process group are still found and ended.
constexpr std::string_view kOwnerVariable = "LUMIVANE_WEBKIT_PAGE=";
// The helper leaves at the end of its command pipe; then SIGTERM, SIGKILL.
constexpr auto kQuitGrace = std::chrono::seconds(2);
constexpr auto kTermGrace = std::chrono::seconds(1);
constexpr auto kKillWait = std::chrono::seconds(5);
constexpr auto kGroupPoll = std::chrono::milliseconds(10);
// A terminated web process is confirmed by the helper at once; one that does
// not confirm it is itself stuck.
constexpr auto kTerminateAnswer = std::chrono::seconds(5);
// A page flooding the bridge faster than the worker takes events cannot
// make the worker's memory grow without end.
constexpr std::size_t kMaxQueuedEvents = 1 << 16;
constexpr std::string_view kConsoleMark = "CONSOLE ";
constexpr std::string_view kPlacedConsoleMark = ": CONSOLE ";

// A missing member and one that is not a string both give an empty string, so callers cannot tell
// them from an empty value.
std::string field(const Object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end()) return {};
  const auto* s = std::get_if<std::string>(&it->second.v);
  return s != nullptr ? *s : std::string();
}

// Gives -2 for a missing or unreadable id. That differs from every value `awaited` takes, which is
// -1 when idle and 1 or more during a command, so such a line is not taken for an answer.
std::int64_t idOf(const Object& o) {
  auto it = o.find("id");
  if (it == o.end()) return -2;
  const auto* n = std::get_if<json::Number>(&it->second.v);
  std::int64_t v = -2;
  if (n != nullptr) std::from_chars(n->literal.data(), n->literal.data() + n->literal.size(), v);
  return v;
}

// Hands every whole line of `buffer` to `take` and keeps the unfinished
// tail; callers bound the tail.
template <class Take>
void takeLines(std::string& buffer, Take take) {
  // `start` walks over the lines and the buffer is erased once at the end, which avoids moving a
  // large tail for every line: "a\nb\nc" hands out "a" and "b" and leaves "c".
  std::size_t start = 0;
  for (;;) {
    const auto nl = buffer.find('\n', start);
    if (nl == std::string::npos) break;
    // The view points into `buffer`, so `take` must copy what it wants to keep and must not change
    // the buffer.
    take(std::string_view(buffer).substr(start, nl - start));
    start = nl + 1;
  }
  buffer.erase(0, start);
}

// Succeeds when the group is empty and no process carries the owner entry any more. Strays are
// looked up afresh in each round, because one may start another before it dies, and a kill is
// confirmed by the next round's look rather than assumed.
bool waitGroupGone(pid_t group, const std::string& ownerEntry, Clock::time_point until, bool killStrays) {
  for (;;) {
    const bool runs = platform::processGroupRunning(group);
    const auto strays = platform::processesWithEnvironmentEntry(ownerEntry);
    if (!runs && strays.empty()) return true;
    if (killStrays) {
      for (pid_t p : strays) ::kill(p, SIGKILL);
    }
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(kGroupPoll);
  }
}

}  // namespace

// Who owns what: the caller's thread owns the command socket, `sequence` and
// the shutdown; the reader thread owns the read buffers and is the only
// producer of `events` and `reply`. `mu` guards those and the flags.
struct WebKitPage::State {
  // Members are destroyed from the last to the first, so if start fails before a WebKitPage
  // exists, the helper object goes before the display and the display before the folder both use.
  platform::TempDir dir;
  PrivateDisplay display;
  platform::Process helper;
  UniqueFd commands;  // our end of the helper's descriptor 3
  UniqueFd replies;   // the helper's descriptor 4
  UniqueFd console;   // the helper's standard error
  // Borrowed from the options and not closed here; a negative value discards the diagnostic lines.
  int diagnostics = -1;
  UniqueFd wake;  // ends the reader's poll
  std::string ownerEntry;
  std::thread reader;

  std::mutex mu;
  std::condition_variable cv;
  std::deque<PageEvent> events;
  std::size_t lost = 0;
  // The id of the command now waiting, or -1 when there is none.
  std::int64_t awaited = -1;
  std::optional<Object> reply;
  // Stays empty until the ready event, so start also uses it as the sign that the helper is up.
  std::string version;
  bool readerDone = false;
  std::int64_t sequence = 0;
  bool closed = false;

  void readLoop();
  void takeReplyLine(std::string_view line);
  void takeConsoleLine(std::string_view line);
  void queue(PageEvent e);
};

// The caller must hold `mu`. A full queue drops the new event and keeps the older ones, so what
// nextEvent returns stays in order, with a gap that `lost` counts.
void WebKitPage::State::queue(PageEvent e) {
  if (events.size() >= kMaxQueuedEvents) {
    ++lost;
    return;
  }
  events.push_back(std::move(e));
}

void WebKitPage::State::takeReplyLine(std::string_view line) {
  if (json::checkStructure(line) != json::StructureFault::None) return;
  // Parsing is done before `mu` is taken, so a reply carrying a whole screenshot does not keep
  // other threads off the lock meanwhile.
  auto parsed = json::parseValueTree(line);
  auto* o = parsed ? std::get_if<Object>(&parsed->v) : nullptr;
  if (o == nullptr) return;
  std::lock_guard lock(mu);
  if (o->contains("id")) {
    // An answer that comes after its command gave up is dropped here: if command 7 timed out and
    // terminate went out as 8, a late reply to 7 no longer matches.
    if (idOf(*o) == awaited) reply = std::move(*o);
    return;
  }
  const std::string kind = field(*o, "event");
  if (kind == wp::kEventReady) {
    version = field(*o, "webkit");
    return;
  }
  PageEvent e{kind, field(*o, "url"), field(*o, "detail"), {}};
  // The body keeps its JSON type, unlike `url` and `detail`, which are reduced to strings.
  if (auto it = o->find("body"); it != o->end()) e.body = std::move(it->second);
  queue(std::move(e));
}

// The library writes each console message as one line, "CONSOLE <source>
// <level> <text>", after the place it came from when it has one. Its other
// lines (GTK's and GLib's warnings) are diagnostics.
void WebKitPage::State::takeConsoleLine(std::string_view line) {
  if (!line.starts_with(kConsoleMark) && line.find(kPlacedConsoleMark) == std::string_view::npos) {
    // The write happens without `mu`, so a slow diagnostics descriptor delays the reader but does
    // not hold the lock against callers.
    if (diagnostics >= 0) {
      std::string out(line.substr(0, wp::kMaxConsoleLine));
      out += '\n';
      (void)platform::writeAll(diagnostics, out);
    }
    return;
  }
  std::lock_guard lock(mu);
  queue(PageEvent{std::string(wp::kEventConsole), {}, std::string(line.substr(0, wp::kMaxConsoleLine)), {}});
}

// Ends when the reply pipe closes, `wake` is written, poll fails or a reply grows past its cap.
// The end of the console pipe alone does not end it, since replies can still come.
void WebKitPage::State::readLoop() {
  std::string replyBuf;
  std::string consoleBuf;
  bool replyOpen = true;
  bool consoleOpen = true;
  char chunk[65536];
  while (replyOpen) {
    // poll skips a negative descriptor. Without the -1, a console pipe at its end would make every
    // poll return at once and the loop spin.
    pollfd fds[3] = {
        {replies.get(), POLLIN, 0}, {consoleOpen ? console.get() : -1, POLLIN, 0}, {wake.get(), POLLIN, 0}};
    const int r = ::poll(fds, 3, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[2].revents & POLLIN) != 0) break;
    // The console is read before the replies, so console lines that are ready in the same round
    // are queued ahead of the helper's events.
    if (fds[1].revents != 0) {
      const ssize_t n = platform::readSome(console.get(), chunk, sizeof chunk);
      if (n <= 0) {
        consoleOpen = false;
      } else {
        consoleBuf.append(chunk, static_cast<std::size_t>(n));
        takeLines(consoleBuf, [this](std::string_view line) { takeConsoleLine(line); });
        // Cuts the unfinished line back to the cap after each read, so a line without an end
        // cannot grow the buffer; takeConsoleLine cuts again when the end arrives together with
        // more text.
        if (consoleBuf.size() > wp::kMaxConsoleLine) consoleBuf.resize(wp::kMaxConsoleLine);
      }
    }
    if (fds[0].revents != 0) {
      const ssize_t n = platform::readSome(replies.get(), chunk, sizeof chunk);
      if (n <= 0) break;
      replyBuf.append(chunk, static_cast<std::size_t>(n));
      takeLines(replyBuf, [this](std::string_view line) { takeReplyLine(line); });
      if (replyBuf.size() > wp::kMaxReplyLine) break;  // no line ends: the stream is not ours to read
    }
    // One call covers all lines of the round. It wakes every waiter because start, command and
    // nextEvent share `cv` but wait for different things.
    cv.notify_all();
  }
  {
    std::lock_guard lock(mu);
    // Set under `mu` so that a thread which has just tested its condition and is about to sleep
    // cannot miss the change.
    readerDone = true;
  }
  cv.notify_all();
}

WebKitPage::WebKitPage(std::unique_ptr<State> state) : s_(std::move(state)) {}
// The reader must be joined before State goes: it uses State's members, and destroying a joinable
// std::thread ends the program.
WebKitPage::~WebKitPage() { close(); }

// Looks beside the running executable: a worker at /opt/app/worker gives
// /opt/app/lumivane-webkit-page. If the link cannot be read, the bare name is returned.
std::string defaultPageHelperPath() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string(kHelperName);
  return (self.parent_path() / kHelperName).string();
}

platform::Result<std::unique_ptr<WebKitPage>> WebKitPage::start(const platform::Context& ctx,
                                                                const WebKitPageOptions& options) {
  if (options.deviceScale < 1 || options.deviceScale > 4)
    return platform::fail(platform::wrapReason(ErrPageCommand, "device scale must be 1 to 4"));
  auto s = std::make_unique<State>();
  const std::string parent = options.tempParent.empty() ? platform::tempDirectory() : options.tempParent;
  LV_ASSIGN_OR_RETURN(s->dir, platform::TempDir::create(parent, "lumivane-webkit-"));
  const std::string& dir = s->dir.path();
  // /run becomes XDG_RUNTIME_DIR, which must be open to its owner alone, hence mode 0700.
  for (const char* sub : {"/home", "/tmp", "/run", "/profile"}) {
    if (::mkdir((dir + sub).c_str(), 0700) != 0) return platform::fail(platform::systemError("mkdir", errno));
  }
  // The display is sized in device pixels: a 1280×800 screen at scale 2 needs 2560×1600, while
  // GDK_SCALE=2 below makes GTK draw at that scale.
  LV_ASSIGN_OR_RETURN(s->display, PrivateDisplay::start(ctx, {.xvfbPath = options.xvfbPath,
                                                              .privateDir = dir,
                                                              .width = options.screenWidth * options.deviceScale,
                                                              .height = options.screenHeight * options.deviceScale,
                                                              .startDeadline = options.startDeadline}));

  int pair[2];
  // A socket pair rather than a pipe, because command sends with MSG_NOSIGNAL, which works on
  // sockets only.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return platform::fail(platform::systemError("socketpair", errno));
  s->commands.reset(pair[0]);
  UniqueFd childCommands(pair[1]);
  int replyPipe[2];
  int consolePipe[2];
  if (::pipe2(replyPipe, O_CLOEXEC) != 0) return platform::fail(platform::systemError("pipe", errno));
  s->replies.reset(replyPipe[0]);
  UniqueFd childReplies(replyPipe[1]);
  if (::pipe2(consolePipe, O_CLOEXEC) != 0) return platform::fail(platform::systemError("pipe", errno));
  s->console.reset(consolePipe[0]);
  UniqueFd childConsole(consolePipe[1]);
  s->wake.reset(::eventfd(0, EFD_CLOEXEC));
  if (!s->wake) return platform::fail(platform::systemError("eventfd", errno));

  // The folder's path makes the entry particular to this page, so the search for strays does not
  // match another page's processes.
  s->ownerEntry = std::string(kOwnerVariable) + dir;
  platform::SpawnOptions spawn;
  spawn.path = options.helperPath.empty() ? defaultPageHelperPath() : options.helperPath;
  spawn.argv = {spawn.path, dir + "/profile"};
  // Nothing of the worker's environment reaches the browser. No session bus
  // (it would start daemons that outlive the run), no accessibility bus, no
  // virtual file system or settings daemons; everything else in the folder.
  spawn.env = {s->ownerEntry,
               "DISPLAY=" + s->display.name(),
               "XAUTHORITY=" + s->display.authFile(),
               "GDK_BACKEND=x11",
               "GDK_SCALE=" + std::to_string(options.deviceScale),
               "HOME=" + dir + "/home",
               "XDG_CONFIG_HOME=" + dir + "/home/config",
               "XDG_CACHE_HOME=" + dir + "/home/cache",
               "XDG_DATA_HOME=" + dir + "/home/data",
               "XDG_RUNTIME_DIR=" + dir + "/run",
               "TMPDIR=" + dir + "/tmp",
               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/run/no-bus",
               "NO_AT_BRIDGE=1",
               "GTK_A11Y=none",
               "GIO_USE_VFS=local",
               "GSETTINGS_BACKEND=memory",
               "PATH=/usr/bin:/bin",
               "LANG=C.UTF-8"};
  // The order matters: the command end must become descriptor 3 and the reply end descriptor 4, as
  // kCommandFd and kReplyFd say.
  spawn.inherit = {childCommands.get(), childReplies.get()};
  spawn.stdoutFd = options.diagnosticsFd;
  spawn.stderrFd = childConsole.get();
  s->diagnostics = options.diagnosticsFd;
  spawn.newProcessGroup = true;
  LV_ASSIGN_OR_RETURN(s->helper, platform::Process::spawn(spawn));
  // If the worker kept these ends open, the reader would see no end of file when the helper dies,
  // and a send to a dead helper would not fail.
  childCommands.reset();
  childReplies.reset();
  childConsole.reset();

  // Moving the unique_ptr into the page below leaves State at the same address, so the reader's
  // pointer stays good.
  State* raw = s.get();
  try {
    s->reader = std::thread([raw] { raw->readLoop(); });
  } catch (const std::system_error& e) {
    return platform::fail(platform::systemError("thread", e.code().value()));
  }
  // From here on, an early return destroys `page`, whose close ends the helper and joins the
  // reader.
  std::unique_ptr<WebKitPage> page(new WebKitPage(std::move(s)));
  {
    // This wait has a startDeadline of its own, on top of the one the display was given, so start
    // can take up to about twice that time.
    const platform::Context until = ctx.withTimeout(options.startDeadline);
    // Declared after `page`, so an early return releases the lock before close joins the reader,
    // which needs `mu` to finish.
    std::unique_lock lock(page->s_->mu);
    if (!platform::waitUntilDone(until, page->s_->cv, lock,
                                 [&] { return !page->s_->version.empty() || page->s_->readerDone; }))
      return platform::fail(platform::wrapReason(ErrHelperGone, "not ready in time"));
    // The wait also ends when the reader does; no version then means the helper left before its
    // ready event.
    if (page->s_->version.empty()) return platform::fail(platform::wrapReason(ErrHelperGone, "before it was ready"));
    page->version_ = page->s_->version;
  }
  page->answerDeadline_ = options.answerDeadline;
  return page;
}

// One command at a time: there is a single `awaited` id and a single `reply` slot. `touchesPage`
// says whether a missing answer may be the web process's doing, which decides what is ended.
platform::Result<Object> WebKitPage::command(const platform::Context& ctx, std::string_view op, Object args,
                                             bool touchesPage) {
  State& s = *s_;
  if (s.closed || !s.commands) return platform::fail(ErrHelperGone);
  const std::int64_t id = ++s.sequence;
  args.insert_or_assign("id", json::Value(id));
  args.insert_or_assign("op", json::Value(op));
  std::string line = json::writeValueTree(json::Value(std::move(args)));
  // The helper refuses a longer line without knowing its id: say so here.
  if (line.size() > wp::kMaxCommandLine) return platform::fail(platform::wrapReason(ErrPageCommand, kTooLong));
  line += '\n';
  {
    std::lock_guard lock(s.mu);
    // Set before the first byte is sent, or the reader could drop a quick reply as unknown. Any
    // older reply is cleared under the same lock.
    s.awaited = id;
    s.reply.reset();
  }
  // A helper that has gone makes the send fail with EPIPE, and no SIGPIPE.
  for (std::size_t done = 0; done < line.size();) {
    // A large line may be taken in pieces, so `done` moves on by what was accepted.
    const ssize_t n = ::send(s.commands.get(), line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return platform::fail(platform::wrapReason(ErrHelperGone, platform::systemError("send", errno).text()));
    done += static_cast<std::size_t>(n);
  }
  const platform::Context until =
      ctx.withTimeout(op == wp::kOpTerminate ? std::chrono::duration_cast<std::chrono::milliseconds>(kTerminateAnswer)
                                             : answerDeadline_);
  std::optional<Object> reply;
  {
    std::unique_lock lock(s.mu);
    (void)platform::waitUntilDone(until, s.cv, lock, [&] { return s.reply.has_value() || s.readerDone; });
    // The slot is looked at even after a timeout or the reader's end, so a reply that made it in
    // is still used.
    reply = std::exchange(s.reply, std::nullopt);
    s.awaited = -1;
  }
  if (!reply) {
    // The order tells three cases apart. The caller's own context comes first, and giving up there
    // ends nothing; time left over means the reader has ended; what remains is a helper that did
    // not answer in time.
    if (auto e = ctx.err()) return platform::fail(*e);
    if (!until.done()) return platform::fail(ErrHelperGone);
    // No answer in time. A page-bound command means the web process is
    // stuck (an endless loop never yields to the helper): end it. A helper
    // that does not answer is stuck itself: end it.
    if (touchesPage && op != wp::kOpTerminate) {
      // Goes one level deep at most, since the terminate command fails the test above. If it is
      // confirmed, the helper lives on; if not, the inner call may have closed everything already,
      // and the close below then returns at once.
      if (command(ctx, wp::kOpTerminate, {}, true)) return platform::fail(ErrPageUnresponsive);
    }
    close();
    return platform::fail(platform::wrapReason(ErrHelperGone, "it stopped answering"));
  }
  auto ok = reply->find("ok");
  // Anything but a JSON true, a missing member included, counts as a failure and carries the
  // helper's error text.
  if (ok == reply->end() || ok->second != json::Value(true))
    return platform::fail(platform::wrapReason(ErrPageCommand, std::string(op) + ": " + field(*reply, "error")));
  return *std::move(reply);
}

platform::Result<void> WebKitPage::open(const platform::Context& ctx, const ViewOptions& view) {
  // Not page-bound, so a missing answer ends the helper instead of trying to end a web process
  // first.
  LV_TRY(command(ctx, wp::kOpOpen,
                 {{"width", json::Value(view.width)},
                  {"height", json::Value(view.height)},
                  {"userAgent", json::Value(view.userAgent)},
                  {"reducedMotion", json::Value(view.reducedMotion)},
                  {"origin", json::Value(view.origin)},
                  {"proxy", json::Value(view.proxy)}},
                 false));
  return {};
}

platform::Result<void> WebKitPage::addDocumentStartScript(const platform::Context& ctx, std::string_view source,
                                                          std::string_view world) {
  LV_TRY(command(ctx, wp::kOpAddScript, {{"source", json::Value(source)}, {"world", json::Value(world)}}, false));
  return {};
}

// How the load ends is told by a loadFinished or loadFailed event, so the caller has to follow up
// with nextEvent.
platform::Result<void> WebKitPage::navigate(const platform::Context& ctx, std::string_view url) {
  LV_TRY(command(ctx, wp::kOpNavigate, {{"url", json::Value(url)}}, false));
  return {};
}

platform::Result<json::Value> WebKitPage::evaluate(const platform::Context& ctx, std::string_view script,
                                                   std::string_view world) {
  LV_ASSIGN_OR_RETURN(auto reply, command(ctx, wp::kOpEvaluate,
                                          {{"script", json::Value(script)}, {"world", json::Value(world)}}, true));
  auto it = reply.find("value");
  // A reply without a value is still a success and gives a default Value.
  if (it == reply.end()) return json::Value();
  return std::move(it->second);
}

platform::Result<std::string> WebKitPage::screenshot(const platform::Context& ctx) {
  // Page-bound: a page that blocks the capture gets its web process ended.
  LV_ASSIGN_OR_RETURN(auto reply, command(ctx, wp::kOpScreenshot, {}, true));
  return platform::base64Decode(field(reply, "png"));
}

platform::Result<void> WebKitPage::terminateWebProcess(const platform::Context& ctx) {
  LV_TRY(command(ctx, wp::kOpTerminate, {}, false));
  return {};
}

// Events queued before the helper went are still handed out; ErrHelperGone comes once the queue is
// empty.
platform::Result<PageEvent> WebKitPage::nextEvent(const platform::Context& ctx) {
  std::unique_lock lock(s_->mu);
  if (!platform::waitUntilDone(ctx, s_->cv, lock, [this] { return !s_->events.empty() || s_->readerDone; }))
    return platform::fail(*ctx.err());
  if (s_->events.empty()) return platform::fail(ErrHelperGone);
  PageEvent e = std::move(s_->events.front());
  s_->events.pop_front();
  return e;
}

std::size_t WebKitPage::eventsLost() const {
  std::lock_guard lock(s_->mu);
  // Counts from the start of the page and is not reset by reading.
  return s_->lost;
}

pid_t WebKitPage::processGroup() const { return s_->helper.pid(); }
int WebKitPage::displayNumber() const { return s_->display.number(); }
pid_t WebKitPage::displayServer() const { return s_->display.pid(); }
const std::string& WebKitPage::privateDir() const { return s_->dir.path(); }

void WebKitPage::close() {
  State& s = *s_;
  // command may already have closed the page after a timeout, and the destructor calls this again.
  if (s.closed) return;
  s.closed = true;
  s.commands.reset();  // the helper leaves at the end of its command pipe
  const pid_t group = s.helper.pid();
  if (group > 0) {
    // Up to two seconds to leave by itself, one after SIGTERM and five after SIGKILL. Strays
    // outside the group are waited for throughout but killed in the last step alone.
    if (!waitGroupGone(group, s.ownerEntry, Clock::now() + kQuitGrace, false)) {
      (void)s.helper.signalGroup(SIGTERM);
      if (!waitGroupGone(group, s.ownerEntry, Clock::now() + kTermGrace, false)) {
        (void)s.helper.signalGroup(SIGKILL);
        (void)waitGroupGone(group, s.ownerEntry, Clock::now() + kKillWait, true);
      }
    }
  }
  // An eventfd takes exactly eight bytes. The write is needed because the reader polls without a
  // timeout, and a process that outlived the waits could still hold the reply pipe open.
  const std::uint64_t one = 1;
  if (s.wake) (void)!::write(s.wake.get(), &one, sizeof one);
  if (s.reader.joinable()) s.reader.join();
  s.helper = platform::Process();  // reaps it
  // The display goes after its client, and the folder last, because it holds the display's
  // authority file and the helper's profile.
  s.display.close();
  s.dir.remove();
}

}  // namespace lumivane
