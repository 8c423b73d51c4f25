// The origin as the real browser's only proxy: Chromium sends every request
// to it in absolute form (https as CONNECT). A page served that way loads its
// listed assets, a bracketed name included, while requests for any other
// server are refused by the origin, counted, and never forwarded.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "lumivane/cdp/cdp.hpp"
#include "lumivane/cdp/cdp_replies.hpp"
#include "lumivane/origin/server.hpp"
#include "lumivane/run/profile_dir.hpp"
#include "lumivane/work/replay_path.hpp"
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
constexpr const char* kChromium = "/usr/bin/chromium";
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

// A page in the browser as the worker starts it, with the origin as its
// proxy: the project's own launch and debugger client.
class Page {
 public:
  Page(cdp& conn, const platform::Context& ctx) : conn_(conn), ctx_(ctx) {
    replies::CreatedTarget target;
    replies::AttachedTarget attached;
    if (conn_.call(ctx_, "Target.createTarget", json::Value::Object{{"url", "about:blank"}}, "", &target) &&
        conn_.call(ctx_, "Target.attachToTarget", json::Value::Object{{"targetId", target.targetId}, {"flatten", true}},
                   "", &attached)) {
      session_ = attached.sessionId;
    }
  }
  bool attached() const { return !session_.empty(); }
  void navigate(const std::string& url) {
    (void)conn_.callRaw(ctx_, "Page.navigate", json::Value::Object{{"url", url}}, session_, nullptr);
  }
  // The page's text as it shows it, an error page's included.
  std::string text() {
    std::string out;
    (void)conn_.evaluate(ctx_, session_, "document.body ? document.body.innerText : ''", &out);
    return out;
  }

 private:
  cdp& conn_;
  const platform::Context& ctx_;
  std::string session_;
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
      replayPath(*scenario) + "')\">";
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
  Witness witness;
  ASSERT_NE(witness.port(), 0);

  {
    auto profile = ProfileDir::create();
    ASSERT_THAT(profile, IsOk());
    const auto ctx = platform::Context::background().withTimeout(kStepLimit);
    auto browser = openCDP(ctx, kChromium, profile->path(), (*server)->origin());
    ASSERT_THAT(browser, IsOk());
    cdp& conn = **browser;

    Page game(conn, ctx);
    ASSERT_TRUE(game.attached());
    game.navigate((*server)->origin() + "/index.html");
    ASSERT_TRUE(waitFor([&] {
      game.text();
      return (*server)->replays() >= 1;
    })) << "the page or its image was not served";
    // The browser's own background requests go to host names, which never
    // reach the origin: nothing has been refused so far.
    EXPECT_EQ((*server)->denied(), 0);

    const std::string other = "127.0.0.1:" + std::to_string(witness.port());
    Page tunnel(conn, ctx);
    tunnel.navigate("https://" + other + "/");
    // Refused as a tunnel by the origin, not connected past it.
    EXPECT_TRUE(waitFor([&] { return tunnel.text().find("ERR_TUNNEL_CONNECTION_FAILED") != std::string::npos; }))
        << tunnel.text();

    Page elsewhere(conn, ctx);
    elsewhere.navigate("http://" + other + "/");
    // The origin's own refusal, shown as the page.
    EXPECT_TRUE(waitFor([&] { return elsewhere.text().starts_with("request denied"); })) << elsewhere.text();
    // At least one refusal each (the browser may retry a refused tunnel).
    EXPECT_GE((*server)->denied(), 2);
    EXPECT_FALSE(witness.connected()) << "a request reached the other port";
    EXPECT_EQ((*server)->replays(), 1);
    conn.close();
    EXPECT_TRUE(platform::processesWithEnvironmentEntry("HOME=" + profile->path()).empty());
  }
  (*server)->close();
}

}  // namespace
}  // namespace lumivane
