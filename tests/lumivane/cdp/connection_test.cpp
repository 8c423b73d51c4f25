// The debugger client against a stand-in browser (fake_browser.cpp), for
// what the real browser cannot be made to do: malformed framing, error
// replies, stray replies, ignored signals, children left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lumivane/cdp/cdp.hpp"
#include "platform/context.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "support/cdp_test_support.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::FailsWith;
using resultmatchers::FailsWithText;
using resultmatchers::IsOk;

namespace {

using lumivane::cdp;
using lumivane::cdpMessage;
using platform::Context;
using platform::json::RawJSON;
using platform::json::Value;

// The path of the fake browser is supplied by the build as a macro.
constexpr const char* kFakeBrowser = CDP_FAKE_BROWSER;

// Gives each test a temporary profile directory that is also the channel to the fake browser: the
// test puts a script there, and the fake leaves files such as dump and commands there for the test
// to read.
class FakeBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = platform::TempDir::create(platform::tempDirectory(), "cdp-fake-");
    ASSERT_THAT(d, IsOk());
    dir_ = std::move(*d);
  }

  // Closes the connection before looking for survivors, which are recognised by having this
  // directory as their HOME. A test that has already closed or dropped its connection loses
  // nothing by it.
  void TearDown() override {
    if (conn_) conn_->close();
    EXPECT_TRUE(cdptest::processesWithHome(dir_.path()).empty()) << "a browser process outlived close";
  }

  // Has to be called before open, since the fake finds its script in the profile directory when it
  // runs.
  void writeScript(const std::string& script) { cdptest::writeText(path("script"), script); }

  cdp& open(const Context& ctx = Context::background(), std::string_view proxyOrigin = {}) {
    auto c = lumivane::openCDP(ctx, kFakeBrowser, dir_.path(), proxyOrigin);
    EXPECT_THAT(c, IsOk());
    // The function returns a reference, so there is nothing to give back without a connection;
    // EXPECT alone would carry on into an empty result.
    if (!c) std::abort();
    // The fixture owns the connection. The returned reference is good until conn_ is reset or open
    // is called again.
    conn_ = std::move(*c);
    return *conn_;
  }

  cdp& start(const std::string& script, const Context& ctx = Context::background()) {
    writeScript(script);
    return open(ctx);
  }

  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

  // The dump step's "key value" lines, the repeated keys collected in order.
  std::multimap<std::string, std::string> dump() const {
    std::multimap<std::string, std::string> out;
    std::istringstream in(cdptest::readText(path("dump")));
    std::string line;
    while (std::getline(in, line)) {
      // A line without a space is a key with an empty value: substr with npos takes the whole
      // line. Equal keys stay in the order they were inserted, which the argument and environment
      // checks rely on.
      auto sp = line.find(' ');
      out.emplace(line.substr(0, sp), sp == std::string::npos ? "" : line.substr(sp + 1));
    }
    return out;
  }

  static std::vector<std::string> values(const std::multimap<std::string, std::string>& m, const std::string& key) {
    std::vector<std::string> v;
    auto [b, e] = m.equal_range(key);
    for (auto it = b; it != e; ++it) v.push_back(it->second);
    return v;
  }

  // Gives -1 if the fake has written no pgid line. Callers wait for a reply first, because the
  // script dumps before it replies.
  pid_t dumpedGroup() const {
    auto d = dump();
    auto it = d.find("pgid");
    return it == d.end() ? -1 : static_cast<pid_t>(std::stol(it->second));
  }

  platform::TempDir dir_;
  // Declared after the directory, so it is destroyed first and the browser is gone before its
  // profile directory is given up.
  std::unique_ptr<cdp> conn_;
};

// Moves descriptors 3 and 4 of this process out of the way, so the next
// pipes land exactly there, and puts them back afterwards.
class LowDescriptorsFreed {
 public:
  LowDescriptorsFreed() {
    for (int fd : {3, 4}) {
      // The copy lands on 10 or higher, so it cannot take the place being freed. If the descriptor
      // was not open the result is -1, which the destructor skips.
      saved_[fd - 3] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
      ::close(fd);
    }
  }
  // dup3 replaces whatever stands at 3 or 4 by then, so a connection using those numbers must be
  // closed before this object goes out of scope.
  ~LowDescriptorsFreed() {
    for (int fd : {3, 4}) {
      if (saved_[fd - 3] < 0) continue;
      ::dup3(saved_[fd - 3], fd, O_CLOEXEC);
      ::close(saved_[fd - 3]);
    }
  }

 private:
  // Indexed by descriptor minus 3; -1 means there is nothing to put back.
  int saved_[2] = {-1, -1};
};

// Blocks SIGTERM and SIGINT on this thread and ignores SIGHUP, as the worker
// does while it watches for signals; the browser must not inherit either.
class SignalsHeld {
 public:
  // Both a blocked mask and an ignored signal survive fork and exec, so a plain spawn would hand
  // them on. The mask is this thread's own, while ignoring SIGHUP affects the whole process.
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, &oldMask_);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &oldHup_);
  }
  ~SignalsHeld() {
    sigaction(SIGHUP, &oldHup_, nullptr);
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  }

 private:
  sigset_t oldMask_;
  struct sigaction oldHup_ = {};
};

TEST_F(FakeBrowserTest, BrowserGetsExactlyItsCommandLineEnvironmentDescriptorsAndSignals) {
  // The dump comes before the read, so once the call is answered the dump file is complete.
  writeScript("dump\nread\nreply {\"id\":$ID,\"result\":{}}\n");
  {
    LowDescriptorsFreed freed;
    {
      // Held just while the browser is spawned, which is when it would inherit them. The
      // descriptors stay freed for the connection's whole life.
      SignalsHeld held;
      open();
    }
    // The command pipe's ends were 3 and 4 here: 3 went to the browser as
    // its own 3, and our 4 is the command pipe's write end, while the
    // browser's 4 had to come from a higher descriptor.
    EXPECT_EQ(::fcntl(3, F_GETFD), -1);
    EXPECT_NE(::fcntl(4, F_GETFD), -1);
    ASSERT_TRUE(conn_->callRaw(Context::background(), "Browser.getVersion", {}, "", nullptr));
    // Closed and destroyed inside this scope: afterwards 3 and 4 are put back, and a connection
    // still open would lose its command pipe to them.
    conn_->close();
    conn_.reset();
  }
  auto d = dump();

  const std::vector<std::string> wantArgs = {
      kFakeBrowser,
      "--headless=new",
      "--remote-debugging-pipe",
      "--user-data-dir=" + dir_.path(),
      "--no-sandbox",
      "--disable-setuid-sandbox",
      "--disable-dev-shm-usage",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-extensions",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-features=MediaRouter,OptimizationHints,HardwareMediaKeyHandling,WebRtcHideLocalIpsWithMdns",
      "--disable-breakpad",
      "--disable-crash-reporter",
      "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
      "--disable-quic",
      "--autoplay-policy=no-user-gesture-required",
      "about:blank",
  };
  // Compared as a whole, so an added, missing or reordered argument fails, and so does another
  // program name in first place.
  EXPECT_EQ(values(d, "arg"), wantArgs);
  const std::vector<std::string> wantEnv = {"HOME=" + dir_.path(), "PULSE_RUNTIME_PATH=" + dir_.path() + "/pulse",
                                            "TMPDIR=" + std::filesystem::path(dir_.path()).parent_path().string(),
                                            "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  // The full list again: no variable of the test's own environment may reach the browser. TMPDIR
  // is the directory that holds the profile.
  EXPECT_EQ(values(d, "env"), wantEnv);

  std::map<int, std::string> fds;
  for (const auto& v : values(d, "fd")) {
    // Each value is a descriptor number, a space and what it refers to, such as "0 /dev/null".
    auto sp = v.find(' ');
    fds[std::stoi(v.substr(0, sp))] = v.substr(sp + 1);
  }
  ASSERT_EQ(fds.size(), 5u) << "only the standard streams and the two pipes may reach the browser";
  for (int fd : {0, 1, 2}) EXPECT_EQ(fds[fd], "/dev/null") << fd;
  EXPECT_EQ(fds[3].rfind("pipe:", 0), 0u);
  EXPECT_EQ(fds[4].rfind("pipe:", 0), 0u);
  // Distinct pipe identities show that commands and events do not share one pipe.
  EXPECT_NE(fds[3], fds[4]);

  EXPECT_EQ(values(d, "pid"), values(d, "pgid")) << "the browser leads a new process group";
  // Were the group the test's own, ending the browser's group would end the test as well.
  EXPECT_NE(dumpedGroup(), ::getpgid(0));
  EXPECT_EQ(values(d, "sigblk"), std::vector<std::string>{"0000000000000000"});
  // glibc's posix_spawn leaves its two internal signals (32 and 33) ignored
  // in the child; every other signal must be at its default.
  const auto ignored = values(d, "sigign");
  ASSERT_EQ(ignored.size(), 1u);
  // Signal n is bit n - 1 of the mask, so 32 and 33 are bits 31 and 32. An inherited SIGHUP
  // (signal 1) would show up as bit 0.
  const unsigned long long internal = (1ULL << 31) | (1ULL << 32);
  EXPECT_EQ(std::stoull(ignored[0], nullptr, 16) & ~internal, 0u) << ignored[0];
}

// With the run's origin, the fixed arguments stay as they are, in order, and
// the containment follows them: the origin as the only proxy (loopback too),
// every name past the proxy into a resolver rule that refuses it.
TEST_F(FakeBrowserTest, ContainmentArgumentsFollowTheFixedOnes) {
  writeScript("dump\nread\nreply {\"id\":$ID,\"result\":{}}\n");
  open(Context::background(), "http://127.0.0.1:40123");
  ASSERT_TRUE(conn_->callRaw(Context::background(), "Browser.getVersion", {}, "", nullptr));
  conn_->close();
  const auto args = values(dump(), "arg");
  // The 20 fixed arguments take places 0 to 19, about:blank being the last, and the 4 for
  // containment follow.
  ASSERT_EQ(args.size(), 24u);
  EXPECT_EQ(args[19], "about:blank");
  std::string letters;
  for (char c = 'a'; c <= 'z'; ++c) letters += std::string(";*") + c + "*";
  EXPECT_EQ(
      std::vector<std::string>(args.begin() + 20, args.end()),
      (std::vector<std::string>{"--proxy-server=http://127.0.0.1:40123", "--proxy-bypass-list=<-loopback>" + letters,
                                "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                                "--webrtc-ip-handling-policy=disable_non_proxied_udp"}));
}

// WebRTC's UDP port range in the profile's first preferences names one port,
// which is held on loopback while the browser runs, so that the browser can
// bind no UDP socket on every interface.
TEST_F(FakeBrowserTest, WebRtcPortIsNamedInThePreferencesAndHeldWhileTheBrowserRuns) {
  writeScript("read\nreply {\"id\":$ID,\"result\":{}}\n");
  open();
  const std::string prefs = cdptest::readText(path("Default/Preferences"));
  const std::string prefix = R"({"webrtc":{"udp_port_range":")";
  ASSERT_EQ(prefs.rfind(prefix, 0), 0u) << prefs;
  // Takes what stands between the prefix and the next quote. For a range of 40000-40000 the low
  // end is 40000, and both ends must be the same.
  const std::string range = prefs.substr(prefix.size(), prefs.find('"', prefix.size()) - prefix.size());
  const std::string low = range.substr(0, range.find('-'));
  ASSERT_EQ(range, low + "-" + low) << prefs;
  const auto port = static_cast<std::uint16_t>(std::stoul(low));
  EXPECT_EQ(prefs, prefix + range + R"("}})");

  // Tries a UDP bind on the wildcard address, which is what the zeroed address field means, and
  // returns 0 or errno. The socket is closed on return, so a bind that succeeds does not keep the
  // port.
  auto bindAny = [&](int family) {
    platform::UniqueFd fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_port = htons(port);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(port);
      len = sizeof *a;
    }
    return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&ss), len) == 0 ? 0 : errno;
  };
  EXPECT_EQ(bindAny(AF_INET), EADDRINUSE);
  EXPECT_EQ(bindAny(AF_INET6), EADDRINUSE);
  // One exchange shows that the browser was up and answering while the port was held.
  ASSERT_TRUE(conn_->callRaw(Context::background(), "Browser.getVersion", {}, "", nullptr));
  conn_->close();
  conn_.reset();
  // Done after the reset, so that nothing of the connection is left to hold the port.
  EXPECT_EQ(bindAny(AF_INET), 0) << "the port is released with the connection";
}

TEST_F(FakeBrowserTest, CommandsAreNumberedAndWrittenExactly) {
  // The fake ignores SIGTERM (which close sends right after closing the
  // command pipe) so that it records everything up to the end of input; the
  // first command is a call, so that it has done so before anything else.
  cdp& c = start("ignoreterm\nread\nreply {\"id\":$ID,\"result\":{}}\nrecord\nexit 0\n");
  const Context bg = Context::background();
  // A context derived from bg and ended at once, for the last command.
  Context canceled = bg.withCancel();
  canceled.cancel();

  struct Sent {
    const char* method;
    Value params;
    const char* session;
  };
  // Between them the commands cover absent parameters, a session and none, characters that are
  // escaped in the output, nested objects with unsorted names and a line separator inside an
  // array.
  const Sent sent[] = {
      {"Browser.getVersion", {}, ""},
      {"Target.setDiscoverTargets", Value::Object{{"discover", true}}, ""},
      {"Page.navigate", Value::Object{{"url", "http://127.0.0.1:1/?a=1&b=<2>"}}, "S"},
      {"Test.sorted",
       Value::Object{{"b", 1}, {"a", Value::Object{{"d", true}, {"c", nullptr}}}, {"l", Value::Array{1, "\u2028"}}},
       ""},
      {"Page.enable", {}, "S"},
  };
  // This call takes number 1, so the loop's commands get 2 to 5, one more than their index.
  ASSERT_TRUE(c.callRaw(bg, sent[0].method, sent[0].params, sent[0].session, nullptr));
  for (std::size_t i = 1; i < std::size(sent); ++i) {
    auto id = c.send(sent[i].method, sent[i].params, sent[i].session);
    ASSERT_THAT(id, IsOk());
    EXPECT_EQ(*id, static_cast<std::int64_t>(i + 1));
  }
  // The context has already ended, yet the command is still written: it appears as number 6 in the
  // expected record. What fails is the wait for its reply.
  auto ev = c.evaluateRaw(canceled, "S", "x=>x<1&&y");
  EXPECT_THAT(ev, FailsWith(platform::ErrCanceled));
  // Closing ends the fake's input, and its record step runs up to that point, so the file is read
  // only after this.
  c.close();

  using namespace std::string_literals;
  // The s suffix takes the length from the literal itself, so the zero byte ending each command is
  // kept; a conversion from a plain C string would stop at the first one.
  const std::string want =
      "{\"id\":1,\"method\":\"Browser.getVersion\",\"params\":null}\0"
      "{\"id\":2,\"method\":\"Target.setDiscoverTargets\",\"params\":{\"discover\":true}}\0"
      "{\"id\":3,\"method\":\"Page.navigate\",\"params\":{\"url\":\"http://127.0.0.1:1/?a=1\\u0026b=\\u003c2\\u003e\"},"
      "\"sessionId\":\"S\"}\0"
      "{\"id\":4,\"method\":\"Test.sorted\",\"params\":{\"a\":{\"c\":null,\"d\":true},\"b\":1,\"l\":[1,\"\\u2028\"]}}\0"
      "{\"id\":5,\"method\":\"Page.enable\",\"params\":null,\"sessionId\":\"S\"}\0"
      "{\"id\":6,\"method\":\"Runtime.evaluate\",\"params\":{\"awaitPromise\":false,"
      "\"expression\":\"x=\\u003ex\\u003c1\\u0026\\u0026y\",\"returnByValue\":true,\"userGesture\":true},"
      "\"sessionId\":\"S\"}\0"s;
  EXPECT_EQ(cdptest::readText(path("commands")), want);
}

TEST_F(FakeBrowserTest, WritingToABrowserThatStoppedReadingFailsWithoutEndingTheWorker) {
  // The fake closes its end of the command pipe before it replies. The call returning therefore
  // means that nobody reads the pipe any more, and the next write must fail.
  cdp& c = start("read\nclose3\nreply {\"id\":$ID,\"result\":{}}\nhang\n");
  const Context bg = Context::background();
  ASSERT_TRUE(c.callRaw(bg, "Page.enable", {}, "S", nullptr));
  // Without care, this write would raise SIGPIPE and end the test process.
  auto id = c.send("Page.reload", {}, "S");
  EXPECT_THAT(id, FailsWithText("write: broken pipe"));
  auto r = c.callRaw(bg, "Page.reload", {}, "S", nullptr);
  EXPECT_THAT(r, FailsWithText("write: broken pipe"));
  sigset_t pending;
  // Blocking SIGPIPE and leaving it pending would merely delay the end of the process until
  // someone unblocks it, so it must not be pending either.
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

// An empty session leaves two bars side by side, as in "E1||{"n":1}"; an event without parameters
// ends in a bar.
std::string describe(const cdpMessage& m) { return m.method + "|" + m.sessionId + "|" + m.params.bytes; }

TEST_F(FakeBrowserTest, CallWaitsForItsReplyAndHandsOnEvents) {
  // The step's number is the size of the reply, which lets the last two cases stand on either side
  // of the limit.
  const std::string bigHead = "read\nbig ";
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::string> wantError;  // else success
    std::string wantResult;
    std::vector<std::string> wantEvents;
  };
  const std::string closed = "browser debugger closed";
  // In the cases that end the connection, a good reply often follows the bad message. It must not
  // be taken, because nothing after a broken message counts.
  const Case cases[] = {
      {"plain reply", "read\nreply {\"id\":$ID,\"result\":{\"ok\":true}}\n", std::nullopt, "{\"ok\":true}", {}},
      {"events before the reply in order, stray reply dropped",
       "read\nreply {\"method\":\"E1\",\"params\":{\"n\":1}}\nreply {\"id\":999,\"result\":{\"stale\":true}}\n"
       "reply {\"method\":\"E2\",\"sessionId\":\"S\",\"params\":{\"n\":2}}\nreply {\"id\":$ID,\"result\":{\"n\":3}}\n",
       std::nullopt,
       "{\"n\":3}",
       {"E1||{\"n\":1}", "E2|S|{\"n\":2}"}},
      {"member names matched without regard to case",
       "read\nreply {\"ID\":$ID,\"Result\":{\"x\":1},\"extra\":0}\n",
       std::nullopt,
       "{\"x\":1}",
       {}},
      {"error reply",
       "read\nreply {\"id\":$ID,\"error\":{\"code\":-32000,\"message\":\"No target\"}}\n",
       "browser command failed: Page.enable",
       "",
       {}},
      {"empty message ends the connection",
       "read\nsend {\"method\":\"A\"}\\0\\0{\"id\":$ID,\"result\":{}}\\0\nhang\n",
       closed,
       "",
       {"A||"}},
      {"message cut off at the end of input",
       "read\nsend {\"method\":\"A\"}\\0{\"id\":$ID,\"result\":{}}\nexit 0\n",
       closed,
       "",
       {"A||"}},
      {"message that is not an object", "read\nsend [1]\\0{\"id\":$ID,\"result\":{}}\\0\nhang\n", closed, "", {}},
      {"member of the wrong type",
       "read\nreply {\"id\":\"x\"}\nreply {\"id\":$ID,\"result\":{}}\nhang\n",
       closed,
       "",
       {}},
      {"browser ends without replying", "read\nexit 0\n", closed, "", {}},
      {"largest message", bigHead + std::to_string(lumivane::kReadBufferMax - 1) + "\n", std::nullopt, "", {}},
      {"message one byte too long", bigHead + std::to_string(lumivane::kReadBufferMax) + "\n", closed, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a profile directory and script of its own, so the fixture's steps are run by
    // hand. The framework's own SetUp and TearDown still surround the whole loop, and the reset at
    // the end leaves its TearDown nothing to close.
    SetUp();
    cdp& conn = start(c.script);
    std::vector<std::string> events;
    // Set before the call, because events are handed on while it waits. The vector belongs to this
    // round of the loop, and the connection is dropped before the round ends.
    conn.events = [&](const cdpMessage& m) { events.push_back(describe(m)); };
    RawJSON result;
    auto r = conn.callRaw(Context::background(), "Page.enable", {}, "S", &result);
    if (c.wantError) {
      ASSERT_THAT(r, FailsWithText(*c.wantError));
      if (*c.wantError == closed) {
        EXPECT_THAT(r, FailsWith(lumivane::ErrDebuggerClosed));
        // The closed state lasts: a later call fails as well instead of waiting for a browser that
        // will not be heard.
        auto again = conn.callRaw(Context::background(), "Page.enable", {}, "S", nullptr);
        // The browser may already be gone, which makes the write fail first.
        EXPECT_THAT(again,
                    ::testing::AnyOf(FailsWith(lumivane::ErrDebuggerClosed), FailsWithText("write: broken pipe")));
      }
    } else {
      ASSERT_THAT(r, IsOk());
      // An empty expected result marks the largest message. Its envelope {"id":1,"result":} is 18
      // bytes, so the result must hold kReadBufferMax - 19 bytes, which shows that nothing was cut
      // off.
      if (c.wantResult.empty()) {
        EXPECT_EQ(result.bytes.size(), lumivane::kReadBufferMax - 1 - std::string("{\"id\":1,\"result\":}").size());
      } else {
        EXPECT_EQ(result.bytes, c.wantResult);
      }
    }
    // Checked after failures too: events that arrived before the connection broke have already
    // been handed on.
    EXPECT_EQ(events, c.wantEvents);
    TearDown();
    conn_.reset();
  }
}

TEST_F(FakeBrowserTest, EventsBetweenCallsWaitForTheNextCall) {
  cdp& c = start(
      "read\nreply {\"id\":$ID,\"result\":{}}\nreply {\"method\":\"Late\"}\n"
      "read\nreply {\"id\":$ID,\"result\":{}}\n");
  std::vector<std::string> events;
  c.events = [&](const cdpMessage& m) { events.push_back(m.method); };
  ASSERT_TRUE(c.callRaw(Context::background(), "A.first", {}, "", nullptr));
  // The first call returns at its own reply and reads nothing more for the handler, even if the
  // event has already arrived.
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(c.callRaw(Context::background(), "A.second", {}, "", nullptr));
  // The second call meets the waiting event ahead of its own reply and hands it on first.
  EXPECT_EQ(events, std::vector<std::string>{"Late"});
}

TEST_F(FakeBrowserTest, ContextEndingWhileWaitingGivesItsErrorAndTheLateReplyIsDropped) {
  // The first two commands are answered only after the third has been sent.
  cdp& c = start(
      "read\nread\nread\nreply {\"id\":1,\"result\":{\"late\":1}}\nreply {\"id\":2,\"result\":{\"late\":2}}\n"
      "reply {\"id\":$ID,\"result\":{\"third\":true}}\n");
  const Context bg = Context::background();
  Context canceled = bg.withCancel();
  canceled.cancel();
  // A deadline one second in the past has expired before the call begins.
  const Context expired = bg.withDeadline(platform::Clock::now() - std::chrono::seconds(1));

  // The command is still sent under an ended context. The script depends on that, since it reads
  // three commands before it replies to the first.
  auto r1 = c.callRaw(canceled, "A.one", {}, "", nullptr);
  EXPECT_THAT(r1, FailsWithText("context canceled"));
  EXPECT_THAT(r1, FailsWith(platform::ErrCanceled));
  auto r2 = c.callRaw(expired, "A.two", {}, "", nullptr);
  EXPECT_THAT(r2, FailsWithText("context deadline exceeded"));
  RawJSON third;
  ASSERT_TRUE(c.callRaw(bg, "A.three", {}, "", &third));
  // Replies 1 and 2 come in ahead of this one, so the third call must match on the number and not
  // take the first reply it reads.
  EXPECT_EQ(third.bytes, "{\"third\":true}");
}

TEST_F(FakeBrowserTest, EvaluateReadsTheValueOrTheThrow) {
  struct Case {
    const char* name;
    const char* reply;  // the result member of the reply
    std::optional<std::string> wantError;
    std::int64_t want;
  };
  // The destination starts at 7, so a wanted 7 means it was left alone. That holds for the
  // failures and also for a null value, which counts as success.
  const Case cases[] = {
      {"number", "{\"result\":{\"type\":\"number\",\"value\":2}}", std::nullopt, 2},
      {"case-folded names", "{\"Result\":{\"VALUE\":3}}", std::nullopt, 3},
      {"null leaves the destination", "{\"result\":{\"type\":\"object\",\"subtype\":\"null\",\"value\":null}}",
       std::nullopt, 7},
      {"no value", "{\"result\":{\"type\":\"undefined\"}}", "JSON value does not fit the record", 7},
      {"value of another type", "{\"result\":{\"value\":\"two\"}}", "JSON value does not fit the record", 7},
      {"thrown", "{\"result\":{\"type\":\"object\"},\"exceptionDetails\":{\"text\":\"Uncaught\"}}",
       "browser evaluation failed", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The case supplies the result member alone; the closing brace added here ends the surrounding
    // reply.
    cdp& conn = start(std::string("read\nreply {\"id\":$ID,\"result\":") + c.reply + "}\n");
    std::int64_t got = 7;
    auto r = conn.evaluate(Context::background(), "S", "1+1", &got);
    if (c.wantError) {
      EXPECT_THAT(r, FailsWithText(*c.wantError));
    } else {
      ASSERT_THAT(r, IsOk());
    }
    EXPECT_EQ(got, c.want);
    TearDown();
    conn_.reset();
  }
}

TEST_F(FakeBrowserTest, CloseEndsTheWholeProcessGroup) {
  struct Case {
    const char* name;
    const char* script;
  };
  // The cases differ in who survives SIGTERM: nobody, the browser itself, or a child that remains
  // after the browser has run out of script and ended.
  const Case cases[] = {
      {"browser ends at SIGTERM", "dump\nread\nreply {\"id\":$ID,\"result\":{}}\nhang\n"},
      {"browser ignores SIGTERM", "dump\nignoreterm\nread\nreply {\"id\":$ID,\"result\":{}}\nhang\n"},
      {"child ignoring SIGTERM left in the group", "child\ndump\nread\nreply {\"id\":$ID,\"result\":{}}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    cdp& conn = start(c.script);
    ASSERT_TRUE(conn.callRaw(Context::background(), "Page.enable", {}, "", nullptr));
    // Read after the reply, as the dump step comes earlier in each script.
    const pid_t group = dumpedGroup();
    ASSERT_GT(group, 0);
    // Confirms that the group exists first, or its absence after close would prove nothing.
    EXPECT_TRUE(platform::processGroupRunning(group));
    conn.close();
    EXPECT_FALSE(platform::processGroupRunning(group));
    // The leader's process id equals the group id. Signal 0 still succeeds for a process that has
    // ended but not been waited for, so -1 shows more than that it stopped running.
    EXPECT_EQ(::kill(group, 0), -1) << "the browser's main process is reaped";
    // A call on a closed connection returns an error rather than blocking or crashing.
    auto after = conn.callRaw(Context::background(), "Page.enable", {}, "", nullptr);
    EXPECT_FALSE(after);
    conn.close();  // a second close does nothing
    TearDown();
    conn_.reset();
  }
}

TEST_F(FakeBrowserTest, CloseReturnsWhenAnUnrelatedProcessHoldsTheEventPipe) {
  cdp& c = start("escape\nread\nreply {\"id\":$ID,\"result\":{}}\n");
  ASSERT_TRUE(c.callRaw(Context::background(), "Page.enable", {}, "", nullptr));
  // The escape step precedes the reply, so the file with the process id is already there.
  const pid_t escaped = static_cast<pid_t>(std::stol(cdptest::readText(path("escaped"))));
  ASSERT_GT(escaped, 0);
  // The pipe never reaches its end while that process lives; close must
  // not wait for it.
  c.close();
  // Signal 0 sends nothing and just asks whether the process exists. The test then kills it, since
  // nothing else would.
  EXPECT_EQ(::kill(escaped, 0), 0) << "close only ends what it can tell is the browser's";
  ::kill(escaped, SIGKILL);
}

TEST_F(FakeBrowserTest, CloseAlsoEndsProgramsTheBrowserStartedOutsideItsGroup) {
  // Like Chromium's crash handler: a program that leaves the group but keeps
  // the browser's environment, and would otherwise write into the profile
  // while it is being removed.
  cdp& c = start("dump\nread\nreply {\"id\":$ID,\"result\":{}}\n");
  const std::string daemon = path("daemon.sh");
  // The shell ignores SIGTERM and loops for ever, so a polite request is not enough to end it.
  cdptest::writeText(daemon, "trap '' TERM; while :; do sleep 1; done\n");
  ASSERT_TRUE(c.callRaw(Context::background(), "Page.enable", {}, "", nullptr));
  const std::string home = "HOME=" + dir_.path();
  platform::SpawnOptions options;
  options.path = "/bin/sh";
  options.argv = {"sh", daemon};
  // HOME is the mark that ties this process to the browser; its group is a new one, so ending the
  // browser's group does not reach it.
  options.env = {home, "PATH=/usr/bin:/bin"};
  options.newProcessGroup = true;
  auto stray = platform::Process::spawn(options);
  ASSERT_THAT(stray, IsOk());
  // Waits until the browser and the stray both show up, two processes at least. Closing earlier
  // could miss a stray that has not yet started its program.
  ASSERT_TRUE(cdptest::eventually([&] { return cdptest::processesWithHome(dir_.path()).size() >= 2; }));
  c.close();
  EXPECT_TRUE(cdptest::processesWithHome(dir_.path()).empty());
  // The test is the stray's parent, so it falls to the test to collect its exit status.
  EXPECT_TRUE(stray->wait());
}

// Counts open descriptors below 1024: fcntl with F_GETFD gives -1 for one that is not open. Equal
// counts before and after mean that none was left behind.
int openDescriptors() {
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd) n += ::fcntl(fd, F_GETFD) != -1;
  return n;
}

TEST(OpenCDP, FailedStartReturnsTheErrorAndClosesEveryPipe) {
  auto profile = platform::TempDir::create(platform::tempDirectory(), "cdp-start-");
  ASSERT_THAT(profile, IsOk());
  // Taken after the profile directory is made, so that the comparison covers the failed start
  // alone.
  const int before = openDescriptors();
  auto c = lumivane::openCDP(Context::background(), "/nonexistent/browser", profile->path());
  // The error names the program and the system's reason, so a wrong browser path can be told from
  // a browser that started and then closed.
  EXPECT_THAT(c, FailsWithText("spawn /nonexistent/browser: no such file or directory"));
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
