// The origin as the only proxy of a browser that cannot filter its own
// requests, over real loopback sockets: a target naming this origin in
// absolute form gets exactly the answer its origin-form twin gets; every
// other server, every tunnel, and a Host field that names another server
// than the target are refused, counted and kept for the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "lumivane/origin/server.hpp"
#include "lumivane/work/replay_path.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"
#include "platform/process.hpp"
#include "support/http_client.hpp"
#include "support/result_matchers.hpp"
#include "support/round_fixture.hpp"

using resultmatchers::IsOk;

namespace lumivane {
namespace {

constexpr const char* kCurl = "/usr/bin/curl";
constexpr std::string_view kDenied = "request denied\n";

class ProxyModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = platform::TempDir::create(platform::tempDirectory(), "origin-proxy-mode-");
    ASSERT_TRUE(t.has_value());
    tmp_ = std::move(*t);
    dir_ = tmp_.path() + "/frontend";
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir_ + "/assets").c_str(), 0700), 0);
    std::string book = roundfixture::bookText(3);
    auto scenario = roundfixture::captureScenario(book);
    ASSERT_TRUE(scenario.has_value());
    work_.schema = 1;
    work_.scenario = *scenario;
    work_.book.bytes = book;
    work_.entry = "index.html";
    work_.timeoutMs = 10000;
    work_.frontend.schema = 1;
    replayPath_ = replayPath(*scenario);
    // Each file is written and listed from the same bytes, so size and digest agree with the disk.
    // The names cover a plain file, one with a space in a subfolder, and one with brackets, which
    // browsers send unescaped.
    for (const auto& [path, content] : {std::pair<std::string, std::string>{"index.html", kIndex},
                                        {"app.js", "console.log('spin');"},
                                        {"assets/a b.png", "\x89PNG\r\n\x1A\n-pixels-"},
                                        {"sprite[1].png", "\x89PNG\r\n\x1A\n-sprite-"}}) {
      ASSERT_TRUE(platform::writeFilePrivate(dir_ + "/" + path, content).has_value());
      work_.frontend.files.push_back({path, static_cast<std::int64_t>(content.size()), platform::sha256Hex(content)});
    }
    std::sort(work_.frontend.files.begin(), work_.frontend.files.end(),
              [](const File& a, const File& b) { return a.path < b.path; });
    // Proxy mode is what these tests are about: in it a Host field that disagrees with an absolute
    // target is refused. The port is known only once the server has started, so port_ and host_
    // are filled in afterwards.
    auto s = serveReplay(platform::Context::background(), dir_, work_, nullptr, OriginMode::Proxy);
    ASSERT_THAT(s, IsOk());
    server_ = std::move(*s);
    port_ = origintest::portOf(server_->origin());
    host_ = "127.0.0.1:" + std::to_string(port_);
  }

  void TearDown() override {
    // The pointer is still null when SetUp stopped at a failed assertion before the server
    // started.
    if (server_) server_->close();
  }

  // The whole answer as bytes, the connection closed after it.
  std::string exchange(std::string_view target, std::string_view host) const {
    // Asking for the connection to be closed lets readToEnd finish at the end of the stream. A
    // failure comes back as text that cannot start with "HTTP/1.1", so the status check on the
    // direct answer catches it even if both forms fail alike.
    origintest::Client client(port_);
    if (!client.send(origintest::get(target, host, "Connection: close\r\n"))) return "(not sent)";
    return client.readToEnd().value_or("(no answer)");
  }

  // A refusal is kept once its answer is written, which may be just after
  // the client has read it: waits (within limits) until `n` are on record.
  DeniedRequests deniedOnceKept(std::size_t n) const {
    DeniedRequests denied = server_->deniedRequests();
    // The sum of kept and left-off refusals is compared, so the wait also works once the list is
    // full. It gives up after 500 pauses of 10 ms, about five seconds, and returns what it has;
    // the caller's assertions then report the shortfall.
    for (int i = 0; i < 500 && denied.kept.size() + static_cast<std::size_t>(denied.leftOff) < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      denied = server_->deniedRequests();
    }
    return denied;
  }

  static constexpr std::string_view kIndex = "<!doctype html><title>game</title>";
  platform::TempDir tmp_;
  std::string dir_;
  Work work_;
  std::string replayPath_;
  // Declared after the folder and the work order, so it is destroyed before them.
  std::unique_ptr<replayServer> server_;
  std::uint16_t port_ = 0;
  std::string host_;
};

TEST_F(ProxyModeTest, OwnAbsoluteTargetsGetTheAnswerOfTheirOriginFormTwin) {
  struct Row {
    std::string path;  // sent as is, and behind "http://<origin>"
    unsigned status;
  };
  // A query is accepted on the entry page but not on other files: /index.html with one gets 200,
  // /app.js?v=2 gets 403. Escapes are decoded before the name is looked up, so %2E matches a dot,
  // and a decoded path that is not a listed name gets 404.
  const Row rows[] = {
      {"/index.html", 200},
      {"/index.html?lumivane=replay&x=1", 200},
      {"/index%2Ehtml", 200},
      {"/assets/a%20b.png", 200},
      {"/sprite[1].png", 200},
      {replayPath_, 200},
      {"/missing.js", 404},
      {"/app.js?v=2", 403},
      // Dot segments are resolved by the browser before it sends a path;
      // one that arrives is no listed name.
      {"/assets/../app.js", 404},
      // Escaped dot segments that would climb out of the front-end folder.
      {"/assets/%2e%2e/%2E%2E/etc/passwd", 404},
      {"/%2e%2e%2f%2e%2e%2fetc%2fpasswd", 404},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const std::int64_t before = server_->denied();
    const std::string direct = exchange(row.path, host_);
    // How much the direct request adds to the counter is measured, not assumed. The absolute form
    // must add the same again: a served path gives 0 and 0, and a refusal that counts 1 must bring
    // the total to 2.
    const std::int64_t deniedDirect = server_->denied() - before;
    EXPECT_TRUE(direct.starts_with("HTTP/1.1 " + std::to_string(row.status) + " ")) << direct;
    EXPECT_EQ(exchange("http://" + host_ + row.path, host_), direct);
    EXPECT_EQ(server_->denied() - before, 2 * deniedDirect);
  }
  // The scheme is read without regard to case, as browsers write it either way.
  EXPECT_EQ(exchange("HTTP://" + host_ + "/app.js", host_), exchange("/app.js", host_));
}

TEST_F(ProxyModeTest, OtherServersTunnelsAndDisagreeingHostsAreRefusedAndKept) {
  const std::string port = std::to_string(port_);
  const std::string host = "Host: " + host_ + "\r\n";
  struct Row {
    const char* name;
    std::string request;
    // An absolute target is kept exactly as received, a tunnel as its bare host and port, and an
    // origin-form target with this server's own origin put before it, even when its Host field
    // named another server.
    std::string url;  // as kept
    const char* method;
    const char* reason;
  };
  auto absolute = [&](const std::string& target, const std::string& hostField) {
    return "GET " + target + " HTTP/1.1\r\nHost: " + hostField + "\r\n\r\n";
  };
  // The target's authority has to match this origin as text: localhost, https and a leading zero
  // in the port are all "other origin", although some of them would reach the same socket.
  // Userinfo has its own reason even in front of the right host. "host field disagrees" is given
  // when the target is ours and only the Host field differs.
  const Row rows[] = {
      {"another port", absolute("http://127.0.0.1:1/", "127.0.0.1:1"), "http://127.0.0.1:1/", "GET", "other origin"},
      {"a name for loopback", absolute("http://localhost:" + port + "/app.js", "localhost:" + port),
       "http://localhost:" + port + "/app.js", "GET", "other origin"},
      {"another host", absolute("http://example.invalid/", "example.invalid"), "http://example.invalid/", "GET",
       "other origin"},
      {"https", absolute("https://" + host_ + "/app.js", host_), "https://" + host_ + "/app.js", "GET", "other origin"},
      {"our port written with a leading zero", absolute("http://127.0.0.1:0" + port + "/app.js", host_),
       "http://127.0.0.1:0" + port + "/app.js", "GET", "other origin"},
      {"no host at all", absolute("http:///app.js", host_), "http:///app.js", "GET", "other origin"},
      {"a backslash ending the host for some readers", absolute("http://" + host_ + "\\@example.invalid/app.js", host_),
       "http://" + host_ + "\\@example.invalid/app.js", "GET", "other origin"},
      {"userinfo", absolute("http://user@" + host_ + "/app.js", host_), "http://user@" + host_ + "/app.js", "GET",
       "userinfo refused"},
      {"userinfo with a password", absolute("http://a:b@" + host_ + "/app.js", host_),
       "http://a:b@" + host_ + "/app.js", "GET", "userinfo refused"},
      {"Host field naming another server", absolute("http://" + host_ + "/app.js", "example.invalid"),
       "http://" + host_ + "/app.js", "GET", "host field disagrees"},
      {"Host field naming another port", absolute("http://" + host_ + "/app.js", "127.0.0.1:1"),
       "http://" + host_ + "/app.js", "GET", "host field disagrees"},
      {"CONNECT to another server", "CONNECT example.invalid:443 HTTP/1.1\r\nHost: example.invalid:443\r\n\r\n",
       "example.invalid:443", "CONNECT", "tunnel refused"},
      {"CONNECT to the origin itself", "CONNECT " + host_ + " HTTP/1.1\r\n" + host + "\r\n", host_, "CONNECT",
       "tunnel refused"},
      {"origin form for another Host, as without the proxy", origintest::get("/app.js", "localhost:" + port),
       server_->origin() + "/app.js", "GET", "other origin"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::int64_t before = server_->denied();
    auto r = origintest::fetch(port_, row.request);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->result_int(), 403u);
    EXPECT_EQ(r->body(), kDenied);
    EXPECT_EQ(server_->denied() - before, 1);
    // The counter covers all rows so far, so on the third row this waits for three records.
    // Without the wait, the last record could still be the previous row's.
    const DeniedRequests denied = deniedOnceKept(static_cast<std::size_t>(server_->denied()));
    // Equality also requires that nothing was left off, so kDeniedKept must be no smaller than the
    // number of rows here. Then the last kept entry belongs to this row.
    ASSERT_EQ(static_cast<std::int64_t>(denied.kept.size()), server_->denied());
    const TraceRequest& kept = denied.kept.back();
    EXPECT_EQ(kept.by, "origin");
    EXPECT_EQ(kept.url, row.url);
    EXPECT_EQ(kept.method, row.method);
    EXPECT_EQ(kept.decision, "refused");
    EXPECT_EQ(kept.reason, row.reason);
    EXPECT_EQ(kept.status, 403);
  }
}

TEST_F(ProxyModeTest, AnAbsoluteTargetOverTheHeaderLimitIsRefusedUncounted) {
  // A path of 17000 letters alone exceeds the 16 KiB header limit (16384 bytes). The answer is
  // 431, and since the request never gets as far as a refusal, the counter stays at 0.
  auto r = origintest::fetch(port_, origintest::get("http://" + host_ + "/" + std::string(17000, 'a'), host_));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->result_int(), 431u);
  EXPECT_EQ(server_->denied(), 0);
}

TEST_F(ProxyModeTest, TheDeniedListKeepsTheFirstAndCountsTheRest) {
  // Three more than the list can hold: the first kDeniedKept are kept and leftOff must be exactly
  // 3, while denied() goes on counting all of them.
  const std::size_t sent = kDeniedKept + 3;
  for (std::size_t i = 0; i < sent; ++i) {
    auto r = origintest::fetch(port_, origintest::get("http://example.invalid/" + std::to_string(i), host_));
    ASSERT_TRUE(r.has_value());
  }
  const DeniedRequests denied = deniedOnceKept(sent);
  ASSERT_EQ(denied.kept.size(), kDeniedKept);
  EXPECT_EQ(denied.leftOff, 3);
  EXPECT_EQ(server_->denied(), static_cast<std::int64_t>(sent));
}

// A real client configured with the origin as its proxy, as a browser is.
class CurlThroughTheProxy : public ProxyModeTest {
 protected:
  struct Outcome {
    int exitCode = -1;
    std::string written;  // what -w wrote
    std::string body;
  };

  // Runs curl once with the origin as its proxy and waits for it to end. Standard output, where -w
  // writes, goes to one file and the response body to another through -o, so the two can be
  // checked apart. When the output file, the spawn or the wait fails, the result is a default
  // Outcome with exit code -1.
  Outcome curl(const std::vector<std::string>& args) {
    const std::string out = tmp_.path() + "/curl-" + std::to_string(runs_) + ".out";
    // The counter is raised only here, after the first name was built, so both files of a run
    // carry the same number and later runs do not overwrite them.
    const std::string body = tmp_.path() + "/curl-" + std::to_string(runs_++) + ".body";
    platform::UniqueFd outFd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!outFd) return {};
    platform::SpawnOptions options;
    options.path = kCurl;
    // -q first: no configuration file of the machine's user.
    options.argv = {kCurl, "-q", "-sS", "--max-time", "60", "--proxy", server_->origin(), "-o", body};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = {"PATH=/usr/bin:/bin", "HOME=" + tmp_.path(), "LANG=C.UTF-8"};
    options.stdoutFd = outFd.get();
    auto child = platform::Process::spawn(options);
    if (!child) return {};
    auto status = child->wait();
    if (!status) return {};
    Outcome o;
    // A child ended by a signal has no exit status and is reported as -1.
    o.exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    o.written = platform::readFileCapped(out, 1 << 16).value_or("");
    o.body = platform::readFileCapped(body, 1 << 16).value_or("");
    return o;
  }

  int runs_ = 0;
};

TEST_F(CurlThroughTheProxy, ServesThisOriginAndRefusesEverythingElse) {
  if (::access(kCurl, X_OK) != 0) GTEST_SKIP() << "no curl on this machine";

  Outcome page = curl({"-w", "%{http_code}", server_->origin() + "/index.html"});
  EXPECT_EQ(page.exitCode, 0);
  EXPECT_EQ(page.written, "200");
  EXPECT_EQ(page.body, kIndex);

  // The proxy is asked for the name as written; nothing looks it up.
  Outcome elsewhere = curl({"-w", "%{http_code}", "http://example.invalid/"});
  // Without a fail option curl treats an HTTP error status as a completed transfer, so the refusal
  // shows in the written code and the body, not in the exit code.
  EXPECT_EQ(elsewhere.exitCode, 0);
  EXPECT_EQ(elsewhere.written, "403");
  EXPECT_EQ(elsewhere.body, kDenied);

  // For https curl first sends CONNECT to the proxy. No response from a server follows a refused
  // tunnel, so http_connect is printed, the status of the proxy's answer to CONNECT, and curl
  // itself fails.
  Outcome tunnel = curl({"-w", "%{http_connect}", "https://" + host_ + "/"});
  EXPECT_NE(tunnel.exitCode, 0);
  EXPECT_EQ(tunnel.written, "403");

  // The served page adds nothing to the list, so the two refusals are its whole content, in the
  // order they were made.
  const DeniedRequests denied = deniedOnceKept(2);
  ASSERT_EQ(denied.kept.size(), 2u);
  EXPECT_EQ(denied.kept[0].url, "http://example.invalid/");
  EXPECT_EQ(denied.kept[1].method, "CONNECT");
  EXPECT_EQ(denied.kept[1].reason, "tunnel refused");
}

}  // namespace
}  // namespace lumivane
