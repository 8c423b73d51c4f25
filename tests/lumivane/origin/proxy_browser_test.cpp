// The origin as the real browser's only proxy: Chromium sends every request
// to it in absolute form (https as CONNECT). A page served that way loads its
// listed assets, a bracketed name included, while requests for any other
// server are refused by the origin, counted, and never forwarded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "lumivane/origin/paths.hpp"
#include "lumivane/origin/server.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"
#include "platform/process.hpp"
#include "support/result_matchers.hpp"
#include "support/round_fixture.hpp"

using resultmatchers::IsOk;

namespace lumivane {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Generous: the machine is shared and the browser starts cold.
constexpr auto kStepLimit = std::chrono::seconds(60);
constexpr auto kPoll = std::chrono::milliseconds(50);

// Polls until `done` holds or the step limit has passed; gives `done`'s last answer.
bool waitFor(const std::function<bool()>& done) {
  const auto until = Clock::now() + kStepLimit;
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

// A loopback port that nothing answers on but that records a connection,
// so a request the origin forwarded (or the browser sent past it) shows.
class Witness {
 public:
  Witness() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_.get(), 8) != 0 ||
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      fd_.reset();
      return;
    }
    port_ = ntohs(a.sin_port);
  }
  std::uint16_t port() const { return port_; }
  bool connected() const {
    platform::UniqueFd c(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return static_cast<bool>(c);
  }

 private:
  platform::UniqueFd fd_;
  std::uint16_t port_ = 0;
};

// Chromium on debugger pipes with the origin as its proxy, its profile,
// HOME and TMPDIR (where it puts its lock directory) in one private
// directory. Shut down, and its every process gone, on destruction.
class ProxiedBrowser {
 public:
  ProxiedBrowser(const std::string& dir, const std::string& origin) : home_(dir + "/home") {
    fs::create_directories(home_);
    fs::create_directories(dir + "/tmp");
    int commands[2], events[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(events, O_CLOEXEC) != 0) return;
    platform::UniqueFd commandsIn(commands[0]), eventsOut(events[1]);
    commands_.reset(commands[1]);
    events_.reset(events[0]);
    ::fcntl(events_.get(), F_SETFL, O_NONBLOCK);

    platform::SpawnOptions o;
    o.path = "/usr/bin/chromium";
    o.argv = {o.path,
              "--headless=new",
              "--remote-debugging-pipe",
              "--user-data-dir=" + dir + "/profile",
              "--no-sandbox",
              "--disable-dev-shm-usage",
              "--no-first-run",
              "--no-default-browser-check",
              "--disable-extensions",
              "--disable-background-networking",
              "--disable-component-update",
              "--disable-sync",
              "--disable-breakpad",
              "--disable-crash-reporter",
              "--proxy-server=" + origin,
              "--proxy-bypass-list=<-loopback>",
              "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
              "about:blank"};
    o.env = {"HOME=" + home_, "TMPDIR=" + dir + "/tmp", "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    o.inherit = {commandsIn.get(), eventsOut.get()};
    o.newProcessGroup = true;
    auto p = platform::Process::spawn(o);
    if (p) browser_ = std::move(*p);
  }

  ~ProxiedBrowser() {
    commands_.reset();
    if (browser_.pid() > 0) {
      (void)browser_.signalGroup(SIGTERM);
      if (!waitFor([&] { return !platform::processGroupRunning(browser_.pid()); })) {
        (void)browser_.signalGroup(SIGKILL);
      }
      (void)browser_.wait();
    }
    // Helpers that left the group still carry the browser's HOME.
    waitFor([&] {
      const auto strays = platform::processesWithEnvironmentEntry("HOME=" + home_);
      for (pid_t stray : strays) ::kill(stray, SIGKILL);
      return strays.empty();
    });
  }

  bool started() const { return browser_.pid() > 0; }
  pid_t group() const { return browser_.pid(); }
  std::string homeEntry() const { return "HOME=" + home_; }

  // Sends one command and gives the text of its reply ("" when none came
  // in time); events that arrive meanwhile are dropped.
  std::string call(const std::string& method, const std::string& params, const std::string& session = "") {
    const std::string id = std::to_string(++id_);
    std::string command = R"({"id":)" + id + R"(,"method":")" + method + R"(","params":)" + params;
    if (!session.empty()) command += R"(,"sessionId":")" + session + "\"";
    command += '}';
    command.push_back('\0');
    if (::write(commands_.get(), command.data(), command.size()) != static_cast<ssize_t>(command.size())) return "";
    const std::string mark = R"({"id":)" + id + ",";
    std::string reply;
    waitFor([&] {
      char buf[65536];
      ssize_t n;
      while ((n = ::read(events_.get(), buf, sizeof buf)) > 0) pending_.append(buf, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending_.find('\0')) != std::string::npos;) {
        std::string message = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (message.starts_with(mark)) reply = std::move(message);
      }
      return !reply.empty();
    });
    return reply;
  }

  // A new page, attached: its session id.
  std::string openPage() {
    const std::string target = field(call("Target.createTarget", R"({"url":"about:blank"})"), "targetId");
    return field(call("Target.attachToTarget", R"({"targetId":")" + target + R"(","flatten":true})"), "sessionId");
  }
  void navigate(const std::string& session, const std::string& url) {
    call("Page.navigate", R"({"url":")" + url + "\"}", session);
  }
  // The page's text as it shows it, an error page's included.
  std::string text(const std::string& session) {
    return field(call("Runtime.evaluate", R"({"expression":"document.body ? document.body.innerText : ''"})", session),
                 "value");
  }

  // The text of the first string member `name` in a message, escapes left as they are.
  static std::string field(const std::string& message, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    auto at = message.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return message.substr(at, message.find('"', at) - at);
  }

 private:
  std::string home_;
  platform::UniqueFd commands_, events_;
  platform::Process browser_;
  int id_ = 0;
  std::string pending_;  // bytes of the event pipe after the last whole message
};

TEST(OriginAsProxy, RealBrowserLoadsListedAssetsAndNothingElse) {
  auto dir = platform::TempDir::create(platform::tempDirectory(), "origin-proxy-test-");
  ASSERT_TRUE(dir.has_value());
  const std::string frontend = dir->path() + "/frontend";
  fs::create_directory(frontend);

  std::string book = roundfixture::bookText(3);
  auto scenario = roundfixture::captureScenario(book);
  ASSERT_TRUE(scenario.has_value());
  Work work;
  work.schema = 1;
  work.scenario = *scenario;
  work.book.bytes = book;
  work.entry = "index.html";
  work.timeoutMs = 10000;
  work.frontend.schema = 1;
  // The replay request marks that the bracketed image was loaded.
  const std::string page =
      "<!doctype html><link rel=\"icon\" href=\"data:,\"><img src=\"sprite[1].png\" onload=\"fetch('" +
      origin::replayPath(*scenario) + "')\">";
  const std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00"
      "\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\xf8\x0f\x04\x00\x09\xfb\x03\xfd\xfb\x5e"
      "\x6b\x2b\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      68);
  for (const auto& [name, content] :
       {std::pair<std::string, std::string>{"index.html", page}, {"sprite[1].png", png}}) {
    ASSERT_TRUE(platform::writeFilePrivate(frontend + "/" + name, content).has_value());
    work.frontend.files.push_back({name, static_cast<std::int64_t>(content.size()), platform::sha256Hex(content)});
  }

  auto server = serveReplay(platform::Context::background(), frontend, work);
  ASSERT_THAT(server, IsOk());
  Witness other;
  ASSERT_NE(other.port(), 0);

  pid_t group = 0;
  std::string homeEntry;
  {
    ProxiedBrowser browser(dir->path(), (*server)->origin());
    ASSERT_TRUE(browser.started());
    group = browser.group();
    homeEntry = browser.homeEntry();
    // Chromium's own background requests (time, updates, accounts) reach
    // the origin as well and are refused and counted like any other, so the
    // counter only shows that refusals happened; the pages show which.
    const std::string page = browser.openPage();
    ASSERT_FALSE(page.empty());
    browser.navigate(page, (*server)->origin() + "/index.html");
    ASSERT_TRUE(waitFor([&] {
      browser.text(page);
      return (*server)->replays() >= 1;
    })) << "the page or its image was not served";

    const std::int64_t before = (*server)->denied();
    const std::string tunnel = browser.openPage();
    browser.navigate(tunnel, "https://example.test/");
    // Refused as a tunnel by the proxy, not unresolved past it.
    EXPECT_TRUE(waitFor([&] { return browser.text(tunnel).find("ERR_TUNNEL_CONNECTION_FAILED") != std::string::npos; }))
        << browser.text(tunnel);

    const std::string elsewhere = browser.openPage();
    browser.navigate(elsewhere, "http://127.0.0.1:" + std::to_string(other.port()) + "/");
    // The origin's own refusal, shown as the page.
    EXPECT_TRUE(waitFor([&] { return browser.text(elsewhere).starts_with("request denied"); }))
        << browser.text(elsewhere);
    EXPECT_GE((*server)->denied() - before, 2);
    EXPECT_FALSE(other.connected()) << "a request reached the other port";
    EXPECT_EQ((*server)->replays(), 1);

    // The lock directory went into the private TMPDIR, not /tmp.
    bool lockDir = false;
    for (const auto& e : fs::directory_iterator(dir->path() + "/tmp")) {
      lockDir = lockDir || e.path().filename().string().starts_with("org.chromium.Chromium.");
    }
    EXPECT_TRUE(lockDir);
  }
  EXPECT_FALSE(platform::processGroupRunning(group));
  EXPECT_TRUE(platform::processesWithEnvironmentEntry(homeEntry).empty());
  const std::string path = dir->path();
  dir->remove();
  EXPECT_FALSE(fs::exists(path));
  (*server)->close();
}

}  // namespace
}  // namespace lumivane
