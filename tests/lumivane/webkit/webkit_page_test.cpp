// The WebKit page helper for real: WebKitGTK under its own Xvfb, pages from
// the real origin over loopback. After every test nothing it started may
// still run, no X lock or socket may be left in /tmp, and its folder is gone.
#include "lumivane/webkit/webkit_page.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "lumivane/image/png.hpp"
#include "lumivane/webkit/private_display.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "served_pages.hpp"

namespace {

using lumivane::PageEvent;
using lumivane::WebKitPage;
using lumivane::WebKitPageOptions;
namespace json = platform::json;

// Generous for a loaded two-core machine: no step here takes a second alone.
constexpr auto kTestBudget = std::chrono::seconds(120);

// The console text in plain.html is joined from two strings, so "plain page says hello" appears
// only in what the script prints, not in its source. away.html leaves from a timer set in its load
// handler. loop.html waits 100 ms after load before it spins, which gives the load time to be
// reported first.
const std::map<std::string, std::string> kPages = {
    {"plain.html",
     "<!doctype html><meta charset=utf-8><title>plain</title>"
     "<script>window.pageSecret = 42; console.error('plain page says ' + 'hello');</script>"
     "<body style='margin:0;background:#08c'></body>"},
    {"away.html",
     "<!doctype html><meta charset=utf-8><title>away</title>"
     "<script>addEventListener('load', () => setTimeout(() => { location.href = '/plain.html'; }, 0));</script>"},
    {"loop.html",
     "<!doctype html><meta charset=utf-8><title>loop</title>"
     "<script>addEventListener('load', () => setTimeout(() => { for (;;) {} }, 100));</script>"},
};

std::filesystem::path gSuiteDir;
// Holds the served game and the folder of each test. gPages serves files from inside it, so it
// must outlive gPages.
std::unique_ptr<platform::TempDir> gSuiteTemp;
std::unique_ptr<webkittest::ServedPages> gPages;

bool folderEmpty(const std::string& dir) { return std::filesystem::is_empty(dir); }

// A loopback listener nothing may reach: every connection it is offered is counted.
class Canary {
 public:
  // The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname reads
  // it back for url(). The socket does not block, which lets reached() return at once when nobody
  // has connected.
  Canary() {
    fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The kernel completes connections up to the backlog without an accept, so one made while the
    // test is busy elsewhere still waits here to be counted.
    EXPECT_EQ(::listen(fd_.get(), 16), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Takes the queued connections until accept4 has none left, closing each as it is counted. A
  // second call therefore counts only what arrived since the first.
  int reached() {
    int n = 0;
    while (platform::UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC))) ++n;
    return n;
  }

 private:
  platform::UniqueFd fd_;
  int port_ = 0;
};

// One origin serves the whole suite, while each test gets its own parent folder and starts its own
// helper. The usual order is start(), open(), load(), then eval() or waitFor(); TearDown() closes
// the helper and looks for leftovers.
class WebKitPageTest : public ::testing::Test {
 protected:
  // Each ASSERT returns from this function, so a folder that could not be made is never
  // dereferenced on the next line.
  static void SetUpTestSuite() {
    auto t = platform::TempDir::create(platform::tempDirectory(), "webkit-page-test-");
    ASSERT_TRUE(t.has_value());
    gSuiteTemp = std::make_unique<platform::TempDir>(std::move(*t));
    gPages = std::make_unique<webkittest::ServedPages>(gSuiteTemp->path(), kPages);
  }
  static void TearDownTestSuite() {
    // The server is closed before the folder it serves from is deleted.
    gPages.reset();
    gSuiteTemp.reset();
  }

  // A parent folder that belongs to this test alone lets TearDown() demand that it be empty:
  // whatever is left in it came from this test's helper.
  void SetUp() override {
    auto t = platform::TempDir::create(gSuiteTemp->path(), "run-");
    ASSERT_TRUE(t.has_value());
    parent_ = std::move(*t);
  }

  // Nothing of the helper is left once it is closed.
  void TearDown() override {
    // There is nothing to check when no helper was started. Tests that loop over cases call
    // TearDown() themselves and then reset page_, so the framework's own call at the end returns
    // here.
    if (!page_) return;
    // These are read before close(), because the checks after it need to know which group, display
    // and folder to look for.
    const pid_t group = page_->processGroup();
    const int display = page_->displayNumber();
    const pid_t server = page_->displayServer();
    const std::string dir = page_->privateDir();
    page_->close();
    // A process that moved to another group would pass the first check, but its inherited
    // environment still names the private folder, and the second check finds it by that.
    EXPECT_FALSE(platform::processGroupRunning(group));
    EXPECT_TRUE(platform::processesWithEnvironmentEntry("LUMIVANE_WEBKIT_PAGE=" + dir).empty());
    EXPECT_TRUE(platform::processesWithEnvironmentEntry("HOME=" + dir).empty()) << "the display server still runs";
    // Another display server (a parallel test's) may have taken the number
    // since; then the lock names that server, never this one. A server makes
    // its lock before its socket and, ending, removes its lock before its
    // socket, so the lock is read after the socket, and a socket with no
    // lock is a leak only when it stays so.
    bool socketLeft = false;
    // Up to 50 looks with 40 ms between them give a server that is just starting or ending about
    // two seconds to bring its lock and socket into step.
    for (int look = 0; look < 50; ++look) {
      const bool socketThere = std::filesystem::exists(lumivane::displaySocketPath(display));
      const auto lock = platform::readFileCapped(lumivane::displayLockPath(display), 64);
      if (lock) {
        // The lock holds its owner's process id as text. Any other id means the number is in use
        // by another server, whose socket is then no leak of ours.
        EXPECT_NE(std::atol(lock->c_str()), server) << "the display's lock is left";
        socketLeft = false;
        break;
      }
      socketLeft = socketThere;
      if (!socketLeft) break;
      ::usleep(40 * 1000);
    }
    EXPECT_FALSE(socketLeft) << "the display's socket is left";
    EXPECT_TRUE(folderEmpty(parent_.path())) << "the private folder is left";
  }

  // The folder and helper path set here replace whatever the caller passed. The folder has to be
  // parent_, since that is where TearDown() looks for what was left.
  void start(WebKitPageOptions options = {}) {
    options.tempParent = parent_.path();
    options.helperPath = std::string(LUMIVANE_BINARY_DIR) + "/bin/lumivane-webkit-page";
    auto p = WebKitPage::start(ctx_, options);
    ASSERT_TRUE(p.has_value()) << p.error().text();
    page_ = std::move(*p);
    EXPECT_FALSE(page_->webkitVersion().empty());
  }

  // The view is tied to the suite's origin, the one load() takes its pages from. An empty proxy,
  // the default, stands for a direct connection.
  void open(int width = 1280, int height = 720, bool reducedMotion = false, std::string proxy = {}) {
    lumivane::ViewOptions v{.width = width,
                            .height = height,
                            .userAgent = "LumivaneTest/1",
                            .reducedMotion = reducedMotion,
                            .origin = gPages->origin(),
                            .proxy = std::move(proxy)};
    auto r = page_->open(ctx_, v);
    ASSERT_TRUE(r.has_value()) << r.error().text();
  }

  // The first event that matches, of those passed over before or of those to
  // come; the others are kept in `seen_`, in order.
  PageEvent waitFor(const std::function<bool(const PageEvent&)>& match) {
    // Events passed over earlier are searched first, in order of arrival. A console line that came
    // while load() waited for its result is thus still found by a later call.
    for (auto it = seen_.begin(); it != seen_.end(); ++it) {
      if (!match(*it)) continue;
      // The event is moved out before the erase, which invalidates the iterator. Once removed it
      // cannot match again, so two waits for the same kind yield two different events.
      PageEvent e = std::move(*it);
      seen_.erase(it);
      return e;
    }
    for (;;) {
      auto e = page_->nextEvent(ctx_);
      // nextEvent fails at the latest when the test's budget runs out. The failure is recorded
      // here and the empty event lets the caller finish.
      if (!e) {
        ADD_FAILURE() << "no matching event: " << e.error().text();
        return {};
      }
      if (match(*e)) return *e;
      seen_.push_back(*e);
    }
  }
  PageEvent waitFor(std::string_view kind) {
    return waitFor([kind](const PageEvent& e) { return e.kind == kind; });
  }
  void load(const std::string& page) {
    auto r = page_->navigate(ctx_, gPages->url(page));
    ASSERT_TRUE(r.has_value()) << r.error().text();
    // Waiting for either outcome reports a failed load at once with its detail, instead of sitting
    // out the budget for a loadFinished that cannot come.
    const PageEvent e = waitFor([](const PageEvent& e) { return e.kind == "loadFinished" || e.kind == "loadFailed"; });
    ASSERT_EQ(e.kind, "loadFinished") << e.detail;
    EXPECT_EQ(e.url, gPages->url(page));
  }
  // An empty world name means the page's own world. A failed evaluation is recorded without ending
  // the test and gives a JSON null, because a function that returns a value cannot use ASSERT.
  json::Value eval(std::string_view script, std::string_view world = {}) {
    auto v = page_->evaluate(ctx_, script, world);
    EXPECT_TRUE(v.has_value()) << v.error().text();
    return v ? *v : json::Value();
  }

  // Starts a fetch and an image load of the canary from each world.
  void expectBlocked(Canary& canary);

  // The budget starts when the fixture is built and covers the whole test, so the cases of a
  // looping test share it.
  platform::Context ctx_ = platform::Context::background().withTimeout(kTestBudget);
  platform::TempDir parent_;
  // Declared after parent_ and so destroyed before it: the helper goes before the folder it lives
  // in.
  std::unique_ptr<WebKitPage> page_;
  std::vector<PageEvent> seen_;
};

TEST_F(WebKitPageTest, ViewportAndScreenshotAreExactlyTheAskedSize) {
  struct Case {
    const char* name;
    int width, height, scale;
    bool reducedMotion;
  };
  const Case cases[] = {
      {"desktop", 1280, 720, 1, false},
      {"phone", 390, 844, 1, true},
      {"phone at scale 3", 390, 844, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The scale is an option of start(), so each case needs a fresh helper. The screen is 64
    // larger each way, so a view that merely filled the screen would report the wrong size.
    start({.deviceScale = c.scale, .screenWidth = c.width + 64, .screenHeight = c.height + 64});
    open(c.width, c.height, c.reducedMotion);
    load("plain.html");
    EXPECT_EQ(eval("[innerWidth, innerHeight, devicePixelRatio]"),
              json::Value(json::Value::Array{c.width, c.height, c.scale}));
    EXPECT_EQ(eval("matchMedia('(prefers-reduced-motion: reduce)').matches"), json::Value(c.reducedMotion));
    EXPECT_EQ(eval("navigator.userAgent"), json::Value("LumivaneTest/1"));
    auto png = page_->screenshot(ctx_);
    ASSERT_TRUE(png.has_value()) << png.error().text();
    auto rgba = lumivane::image::decodePNG(*png);
    ASSERT_TRUE(rgba.has_value()) << rgba.error().text();
    // The picture is in device pixels and the view in CSS pixels: 390 by 844 at scale 3 must give
    // 1170 by 2532.
    EXPECT_EQ(rgba->width, c.width * c.scale);
    EXPECT_EQ(rgba->height, c.height * c.scale);
    // Closes this case's helper with all the leftover checks. Resetting page_ keeps the final
    // TearDown() from checking it again.
    TearDown();
    page_.reset();
  }
}

TEST_F(WebKitPageTest, BridgeCarriesEveryMessageOfADocumentStartScriptInOrder) {
  constexpr int kMessages = 1000;
  start();
  open();
  // The script has to be registered before load(), because it runs when a document starts.
  ASSERT_TRUE(
      page_
          ->addDocumentStartScript(ctx_, "for (let i = 0; i < " + std::to_string(kMessages) +
                                             "; i++) window.webkit.messageHandlers.lumivane.postMessage({seq: i});")
          .has_value());
  load("plain.html");
  for (int i = 0; i < kMessages; ++i) {
    const PageEvent e = waitFor("message");
    // waitFor() hands out messages in order of arrival, so comparing each with its index catches a
    // lost, doubled or swapped one. ASSERT stops at the first, since every later index would be
    // off too.
    ASSERT_EQ(e.body, json::Value(json::Value::Object{{"seq", json::Value(i)}})) << "message " << i;
  }
  EXPECT_EQ(page_->eventsLost(), 0u);
}

TEST_F(WebKitPageTest, IsolatedWorldSeesTheDocumentButNotThePageGlobals) {
  start();
  open();
  load("plain.html");
  // The page's own world must see the global first; otherwise "undefined" in the isolated world
  // would prove nothing.
  EXPECT_EQ(eval("typeof window.pageSecret"), json::Value("number"));
  EXPECT_EQ(eval("typeof window.pageSecret", "lumivane-measure"), json::Value("undefined"));
  EXPECT_EQ(eval("document.title", "lumivane-measure"), json::Value("plain"));
  // What JSON cannot hold comes back as null; a throw is the command's error.
  EXPECT_EQ(eval("undefined"), json::Value());
  EXPECT_FALSE(page_->evaluate(ctx_, "throw new Error('no')").has_value());
  // The browser's own console line for the page's console.error.
  const PageEvent line = waitFor([](const PageEvent& e) {
    return e.kind == "console" && e.detail.find("plain page says hello") != std::string::npos;
  });
  EXPECT_EQ(line.kind, "console");
}

TEST_F(WebKitPageTest, NavigationAwayAndNewWindowsAreRefused) {
  start();
  open();
  load("away.html");
  // The refusal may arrive before or after loadFinished. If it came earlier, load() has put it in
  // seen_ and it is found there.
  const PageEvent refused = waitFor("refused");
  EXPECT_EQ(refused.detail, "navigation");
  EXPECT_EQ(refused.url, gPages->url("plain.html"));
  EXPECT_EQ(eval("window.open('/plain.html') === null"), json::Value(true));
  const PageEvent window = waitFor([](const PageEvent& e) { return e.kind == "refused" && e.detail == "newWindow"; });
  EXPECT_EQ(window.url, gPages->url("plain.html"));
  // Both refusals must leave the first document in place, not merely report an event.
  EXPECT_EQ(eval("location.pathname"), json::Value("/away.html"));
}

TEST_F(WebKitPageTest, LoadsOffTheOriginNeverReachTheNetwork) {
  struct Setting {
    const char* name;
    bool originAsProxy;
  };
  for (const Setting setting : {Setting{"direct", false}, Setting{"through the origin as proxy", true}}) {
    SCOPED_TRACE(setting.name);
    Canary canary;
    // Each setting has its own witness: a direct load that slipped out would reach the canary, and
    // one sent through the proxy would raise the origin's refusal count. The count runs for the
    // whole suite, so only its change matters.
    const std::int64_t deniedBefore = gPages->denied();
    start();
    open(1280, 720, false, setting.originAsProxy ? gPages->origin() : std::string());
    load("plain.html");
    expectBlocked(canary);
    // The content rules stop them before the network: not even the proxy sees them.
    EXPECT_EQ(gPages->denied(), deniedBefore);
    TearDown();
    page_.reset();
  }
}

void WebKitPageTest::expectBlocked(Canary& canary) {
  // Once from the page's world (under the origin's content security policy)
  // and once from an isolated world (which that policy does not bind): the
  // outcome lands in the shared document, where the page's world reads it.
  struct Case {
    const char* world;
  };
  for (const Case c : {Case{""}, Case{"lumivane-measure"}}) {
    SCOPED_TRACE(c.world);
    // Both loads finish after the script has returned, so the script only answers true and each
    // handler writes its result as an attribute on the root element.
    const std::string script =
        "(() => { const done = (k, v) => document.documentElement.setAttribute('data-' + k, v);"
        "fetch('" +
        canary.url("/fetch") +
        "').then(() => done('fetch', 'loaded'), () => done('fetch', 'blocked'));"
        "const img = new Image(); img.onload = () => done('img', 'loaded'); img.onerror = () => done('img', 'blocked');"
        "img.src = '" +
        canary.url("/img.png") + "'; return true; })()";
    // Without this the second world would read the outcome left by the first and pass before its
    // own loads had ended.
    ASSERT_EQ(eval("document.documentElement.removeAttribute('data-fetch'); "
                   "document.documentElement.removeAttribute('data-img'); true"),
              json::Value(true));
    EXPECT_EQ(eval(script, c.world), json::Value(true));
    const std::string outcome = "[document.documentElement.dataset.fetch, document.documentElement.dataset.img]";
    json::Value seen;
    // Until a handler has run, its place in the array is null. The loop ends when both are
    // blocked, when either has loaded, which already decides the failure, or when the budget is
    // spent.
    while (!ctx_.done()) {
      seen = eval(outcome);
      if (seen == json::Value(json::Value::Array{"blocked", "blocked"})) break;
      if (std::string_view(platform::json::writeValueTree(seen)).find("loaded") != std::string_view::npos) break;
      (void)platform::pause(ctx_, std::chrono::milliseconds(20));
    }
    EXPECT_EQ(seen, json::Value(json::Value::Array{"blocked", "blocked"}));
  }
  EXPECT_EQ(canary.reached(), 0);
  // The isolated world's fetch met the content rules, and the browser said so.
  const PageEvent line = waitFor([](const PageEvent& e) {
    return e.kind == "console" && e.detail.find("Content blocker prevented") != std::string::npos;
  });
  EXPECT_NE(line.detail.find(canary.url("/fetch")), std::string::npos);
}

TEST_F(WebKitPageTest, PageInAnEndlessLoopIsEndedOnTheDeadline) {
  // The short deadline is what ends the wait for an answer: the looping page never gives its
  // thread back, so even the script "1" cannot run.
  start({.answerDeadline = std::chrono::seconds(5)});
  open();
  load("loop.html");
  (void)platform::pause(ctx_, std::chrono::milliseconds(300));  // the loop has begun
  auto v = page_->evaluate(ctx_, "1");
  ASSERT_FALSE(v.has_value());
  EXPECT_TRUE(v.error().is(lumivane::ErrPageUnresponsive)) << v.error().text();
  // "terminated" marks a process that was ended on purpose; one that dies by itself is reported as
  // "crashed", as a later test shows.
  EXPECT_EQ(waitFor("webProcessTerminated").detail, "terminated");
}

// The web processes of the helper's group, by their command name.
std::vector<pid_t> webProcesses(pid_t group) {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only the numeric names in /proc are processes.
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    std::getline(comm, command);
    // Linux keeps 15 characters of a command name, so WebKitWebProcess appears without its last
    // letter.
    if (command.rfind("WebKitWebProces", 0) != 0) continue;
    // The group check leaves out the web processes of tests running in parallel. For a process
    // that has ended meanwhile getpgid gives -1, which matches no group.
    if (::getpgid(std::stoi(name)) == group) out.push_back(std::stoi(name));
  }
  return out;
}

TEST_F(WebKitPageTest, CrashedWebProcessIsReported) {
  start();
  open();
  load("plain.html");
  const auto victims = webProcesses(page_->processGroup());
  // With no victim nothing would be killed, and the wait below would only run out the budget.
  ASSERT_FALSE(victims.empty());
  for (pid_t p : victims) ::kill(p, SIGKILL);
  EXPECT_EQ(waitFor("webProcessTerminated").detail, "crashed");
}

}  // namespace

namespace {

TEST_F(WebKitPageTest, RefusedCommandsLeaveTheHelperAnswering) {
  start();
  const std::string origin = gPages->origin();
  struct Case {
    const char* name;
    std::function<platform::Result<void>()> command;
  };
  // None of these may leave a view behind: the open() after the loop must still succeed, although
  // a second view is refused once one exists.
  const Case beforeOpen[] = {
      {"navigation before a view", [&] { return page_->navigate(ctx_, gPages->url("plain.html")); }},
      {"view off loopback",
       [&] { return page_->open(ctx_, {.width = 800, .height = 600, .origin = "http://example.com:80"}); }},
      {"view of no size", [&] { return page_->open(ctx_, {.width = 0, .height = 600, .origin = origin}); }},
      {"proxy off loopback",
       [&] {
         return page_->open(ctx_, {.width = 800, .height = 600, .origin = origin, .proxy = "http://10.0.0.1:3128"});
       }},
  };
  for (const auto& c : beforeOpen) {
    SCOPED_TRACE(c.name);
    auto r = c.command();
    ASSERT_FALSE(r.has_value());
    // The error kind matters: it tells a command that was turned down from a helper that has
    // stopped answering.
    EXPECT_TRUE(r.error().is(lumivane::ErrPageCommand)) << r.error().text();
  }
  open();
  // The script is 17 << 20, or 17825792, spaces. It would be harmless JavaScript, so only its
  // length can be the reason for refusal.
  const Case afterOpen[] = {
      {"second view", [&] { return page_->open(ctx_, {.width = 800, .height = 600, .origin = origin}); }},
      {"navigation off the origin", [&] { return page_->navigate(ctx_, "http://127.0.0.1:1/"); }},
      {"script over the line cap",
       [&] { return page_->addDocumentStartScript(ctx_, std::string(std::size_t{17} << 20, ' ')); }},
  };
  for (const auto& c : afterOpen) {
    SCOPED_TRACE(c.name);
    auto r = c.command();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(lumivane::ErrPageCommand)) << r.error().text();
  }
  // A full load and an evaluation show that the view opened between the two groups still works
  // after all the refusals.
  load("plain.html");
  EXPECT_EQ(eval("document.title"), json::Value("plain"));
}

}  // namespace
