// The replay origin over real loopback sockets: serveReplay with a valid
// work order, a front-end directory on disk and a plain HTTP client.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "lumivane/origin/server.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"
#include "platform/json_value.hpp"
#include "releaseqa/book_reading.hpp"
#include "releaseqa/replay_payload.hpp"
#include "support/http_client.hpp"
#include "support/result_matchers.hpp"
#include "support/round_fixture.hpp"

using resultmatchers::FailsWith;
using resultmatchers::IsOk;

namespace lumivane {
namespace {

using origintest::Client;
using origintest::fetch;
using origintest::get;

// Compared as a whole string, so adding, dropping or reordering a directive in the server fails
// the header check on each answer it is applied to.
constexpr std::string_view kCsp =
    "default-src 'self' data: blob:; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' "
    "'unsafe-inline'; connect-src 'self'; worker-src 'none'; frame-src 'none'; object-src 'none'; base-uri "
    "'none'; form-action 'none'; frame-ancestors 'none'";
// Written out in full, so a change in how the server forms the replay path shows up here as a 404.
constexpr std::string_view kReplayPath = "/rgs/bet/replay/demo-game/r1/base/17";

std::string binaryBytes(std::size_t n) {
  std::string out(n, '\0');
  // Since 7 and 256 share no factor, the pattern repeats only after 256 bytes: 3, 10, 17 and so
  // on, with byte 36 being 255 and byte 37 wrapping to 6. A range that is off by a few bytes
  // therefore has different content.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return out;
}

class OriginTest : public ::testing::Test {
 protected:
  // Prepares the folder, the work order and the expected replay body, but does not start the
  // server. Tests can still add, list or spoil files and then call start() themselves.
  void SetUp() override {
    auto t = platform::TempDir::create(platform::tempDirectory(), "origin-test-");
    ASSERT_TRUE(t.has_value());
    tmp_ = std::move(*t);
    dir_ = tmp_.path() + "/frontend";
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
    std::string book = roundfixture::bookText(3);
    auto scenario = roundfixture::captureScenario(book);
    ASSERT_TRUE(scenario.has_value());
    work_.schema = 1;
    work_.scenario = *scenario;
    work_.book.bytes = book;
    work_.entry = "index.html";
    work_.timeoutMs = 10000;
    // The expected payload is built from the same book and scenario that go into the work order,
    // so replay answers can be compared byte for byte.
    auto parsed = releaseqa::ParseBook(book);
    ASSERT_TRUE(parsed.has_value());
    auto payload = releaseqa::ReplayPayload(*scenario, *parsed);
    ASSERT_TRUE(payload.has_value());
    payload_ = *payload;

    addFile("index.html", "<!doctype html><title>game</title>");
    addFile("app.js", "console.log('spin');");
    addFile("assets/a b.png", "\x89PNG\r\n\x1A\n-pixels-");
    addFile("data.bin", binaryBytes(1000));
    addFile("page.unknownext", "  <html><body>sniffed</body></html>");
    addFile("blob", binaryBytes(40));
    addFile("empty.txt", "");
    addFile("sprite[1].png", "\x89PNG\r\n\x1A\n-sprite-");
  }

  void TearDown() override {
    if (server_) server_->close();
  }

  // Creates missing parent folders one level at a time, then writes the file. For "assets/a b.png"
  // the parent is dir_ + "/assets", and the loop makes that one folder. For "app.js" the parent is
  // dir_ itself, so the loop starts past its end and makes nothing.
  void write(const std::string& path, std::string_view content) {
    std::string full = dir_ + "/" + path;
    auto slash = full.rfind('/');
    std::string parent = full.substr(0, slash);
    for (std::size_t i = dir_.size() + 1; i <= parent.size(); ++i) {
      // The result is ignored because the folder may already exist; if it could not be made, the
      // write below fails the test.
      if (i == parent.size() || parent[i] == '/') ::mkdir(parent.substr(0, i).c_str(), 0700);
    }
    ASSERT_TRUE(platform::writeFilePrivate(full, content).has_value());
  }
  // Listed in the manifest with this content; what is on disk is up to the test.
  void list(const std::string& path, std::string_view content) {
    work_.frontend.files.push_back({path, static_cast<std::int64_t>(content.size()), platform::sha256Hex(content)});
  }
  void addFile(const std::string& path, std::string_view content) {
    write(path, content);
    list(path, content);
  }

  // Sorts the manifest by path and starts the server on it, so files have to be listed before this
  // call. port_ and host_ are valid only afterwards. A failed assertion here leaves this helper
  // but not the test that called it.
  void start(RunTrace* trace = nullptr) {
    work_.frontend.schema = 1;
    std::sort(work_.frontend.files.begin(), work_.frontend.files.end(),
              [](const File& a, const File& b) { return a.path < b.path; });
    auto s = serveReplay(platform::Context::background(), dir_, work_, trace);
    ASSERT_THAT(s, IsOk());
    server_ = std::move(*s);
    port_ = origintest::portOf(server_->origin());
    host_ = "127.0.0.1:" + std::to_string(port_);
  }

  // Hides the imported function of the same name and fills in the right Host. Rows that need a
  // wrong Host call origintest::get directly. Before start() host_ is empty, so requests must be
  // built after it.
  std::string get(std::string_view target, std::string_view extra = "") const {
    return origintest::get(target, host_, extra);
  }

  platform::TempDir tmp_;
  std::string dir_;
  Work work_;
  std::string payload_;
  // Destroyed before the folder and the work order, which are declared above it.
  std::unique_ptr<replayServer> server_;
  std::uint16_t port_ = 0;
  std::string host_;
};

void expectSecurityHeaders(const origintest::Response& r) {
  EXPECT_EQ(r["Cache-Control"], "no-store");
  EXPECT_EQ(r["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(r["Content-Security-Policy"], kCsp);
  // No validators are sent. The conditional request and If-Range tests depend on this: a client
  // has no tag or date that could match.
  EXPECT_EQ(r.count("ETag"), 0u);
  EXPECT_EQ(r.count("Last-Modified"), 0u);
}

TEST_F(OriginTest, OriginIsLoopbackWithASystemChosenPort) {
  start();
  EXPECT_TRUE(server_->origin().starts_with("http://127.0.0.1:"));
  EXPECT_NE(port_, 0);
  EXPECT_EQ(server_->denied(), 0);
  EXPECT_EQ(server_->replays(), 0);
}

TEST_F(OriginTest, ResponseTable) {
  // Listed files that no longer match what is on disk.
  list("deleted.js", "gone");
  // Four bytes on disk against three listed, so the size alone gives it away.
  write("grown.js", "abcd");
  list("grown.js", "abc");
  // Same length as listed, so only the digest can tell the difference.
  write("changed.js", "abd");
  list("changed.js", "abc");
  write("now-a-dir.js/inner", "x");
  list("now-a-dir.js", "x");
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
  // The row passes only if the server answers without waiting for one.
  ASSERT_EQ(::mkfifo((dir_ + "/pipe.js").c_str(), 0600), 0);
  list("pipe.js", "data");
  ASSERT_TRUE(platform::writeFilePrivate(tmp_.path() + "/outside.js", "secret").has_value());
  // The link resolves to a file beside the front-end folder whose content matches the manifest
  // exactly, so the location is the only ground for refusing it.
  ASSERT_EQ(::symlink("../outside.js", (dir_ + "/escape.js").c_str()), 0);
  list("escape.js", "secret");
  // This link points to a listed file inside the folder with matching content and is still
  // refused, unlike the relative link below, which is served.
  ASSERT_EQ(::symlink((dir_ + "/app.js").c_str(), (dir_ + "/absolute.js").c_str()), 0);
  list("absolute.js", "console.log('spin');");
  ASSERT_EQ(::symlink("app.js", (dir_ + "/relative.js").c_str()), 0);
  list("relative.js", "console.log('spin');");
  start();

  const std::string wrongHost = "localhost:" + std::to_string(port_);
  struct Row {
    const char* name;
    std::string request;
    unsigned status;
    std::string body;  // exact, unless "*"
    // How much each counter must rise through this one request, not its total.
    int denied;
    int replays;
    std::string contentType = "*";
  };
  const std::string denied = "request denied\n", unavailable = "resource unavailable\n", changed = "resource changed\n",
                    text = "text/plain; charset=utf-8";
  // The status tells the kind of refusal: 403 when the request itself is not allowed, 404 when the
  // name is not listed, 409 when a listed file is not as listed. Each of them adds one to the
  // denied count. Within 409 the body differs: "unavailable" for a deleted file or a refused link,
  // "changed" when something else is found there. In this mode an absolute target overrides a
  // different Host field, which proxy mode refuses.
  const Row rows[] = {
      {"entry page", get("/index.html"), 200, "<!doctype html><title>game</title>", 0, 0, "text/html; charset=utf-8"},
      {"entry page with query", get("/index.html?lumivane=replay&x=1"), 200, "*", 0, 0},
      {"entry page escaped, with query", get("/index%2Ehtml?q=1"), 200, "*", 0, 0},
      {"bare question mark", get("/app.js?"), 200, "console.log('spin');", 0, 0, "text/javascript; charset=utf-8"},
      {"query on another file", get("/app.js?v=2"), 403, denied, 1, 0, text},
      {"query on the replay path", get(std::string(kReplayPath) + "?x=1"), 403, denied, 1, 0, text},
      {"replay", get(kReplayPath), 200, payload_, 0, 1, "application/json"},
      {"localhost host", origintest::get("/index.html", wrongHost), 403, denied, 1, 0, text},
      {"host without port", origintest::get("/index.html", "127.0.0.1"), 403, denied, 1, 0, text},
      {"POST", "POST /index.html HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Length: 3\r\n\r\nabc", 403, denied, 1, 0,
       text},
      {"OPTIONS", "OPTIONS /index.html HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", 403, denied, 1, 0, text},
      {"OPTIONS *", "OPTIONS * HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", 403, denied, 1, 0, text},
      {"lower-case get", "get /index.html HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", 403, denied, 1, 0, text},
      {"HTTP/1.0 without host", "GET /index.html HTTP/1.0\r\n\r\n", 403, denied, 1, 0, text},
      {"absolute form", "GET http://" + host_ + "/app.js HTTP/1.1\r\nHost: elsewhere\r\n\r\n", 200, "*", 0, 0},
      {"absolute form, bracketed name",
       "GET http://" + host_ + "/sprite[1].png HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", 200,
       "\x89PNG\r\n\x1A\n-sprite-", 0, 0, "image/png"},
      {"absolute form, entry with a bracketed query",
       "GET http://" + host_ + "/index.html?a[]=1&b=|^{}` HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", 200, "*", 0, 0},
      {"absolute form, replay",
       "GET http://" + host_ + std::string(kReplayPath) + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", 200, payload_, 0,
       1, "application/json"},
      {"absolute form, wrong authority", "GET http://localhost:1/app.js HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", 403,
       denied, 1, 0},
      {"HTTP/1.1 without host", "GET /index.html HTTP/1.1\r\n\r\n", 403, denied, 1, 0, text},
      // Names as the browser sends them, unescaped brackets included.
      {"bracketed name", get("/sprite[1].png"), 200, "\x89PNG\r\n\x1A\n-sprite-", 0, 0, "image/png"},
      {"bracketed name escaped", get("/sprite%5B1%5D.png"), 200, "*", 0, 0, "image/png"},
      {"entry with a bracketed query", get("/index.html?a[]=1&b=|^{}`"), 200, "*", 0, 0},
      {"a percent that begins no escape", get("/index%zz.html"), 404, unavailable, 1, 0, text},
      {"not listed", get("/missing.js"), 404, unavailable, 1, 0, text},
      {"listed path escaped as a whole", get("/assets%2Fa%20b.png"), 200, "*", 0, 0, "image/png"},
      {"space escaped", get("/assets/a%20b.png"), 200, "\x89PNG\r\n\x1A\n-pixels-", 0, 0, "image/png"},
      {"unneeded escape on the replay path", get("/rgs/bet/replay/demo-g%61me/r1/base/17"), 404, unavailable, 1, 0},
      {"replay path with a trailing slash", get(std::string(kReplayPath) + "/"), 404, unavailable, 1, 0},
      {"deleted", get("/deleted.js"), 409, unavailable, 1, 0, text},
      {"grown by a byte", get("/grown.js"), 409, changed, 1, 0, text},
      {"one byte changed", get("/changed.js"), 409, changed, 1, 0, text},
      {"now a directory", get("/now-a-dir.js"), 409, changed, 1, 0, text},
      {"a fifo", get("/pipe.js"), 409, changed, 1, 0, text},
      {"link leading outside", get("/escape.js"), 409, unavailable, 1, 0, text},
      {"absolute link", get("/absolute.js"), 409, unavailable, 1, 0, text},
      {"relative link inside", get("/relative.js"), 200, "console.log('spin');", 0, 0},
      {"sniffed html", get("/page.unknownext"), 200, "*", 0, 0, "text/html; charset=utf-8"},
      {"sniffed binary", get("/blob"), 200, binaryBytes(40), 0, 0, "application/octet-stream"},
      {"empty file", get("/empty.txt"), 200, "", 0, 0, "text/plain; charset=utf-8"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Differences are checked, so a row does not depend on the rows before it.
    std::int64_t deniedBefore = server_->denied(), replaysBefore = server_->replays();
    auto r = fetch(port_, row.request);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->result_int(), row.status);
    if (row.body != "*") {
      EXPECT_EQ(r->body(), row.body);
    }
    if (row.contentType != "*") {
      EXPECT_EQ((*r)["Content-Type"], row.contentType);
    }
    EXPECT_EQ((*r)["Content-Length"], std::to_string(r->body().size()));
    expectSecurityHeaders(*r);
    // The counters are read straight after the answer with no waiting, so the server has to count
    // a request before the client can have its full answer.
    EXPECT_EQ(server_->denied() - deniedBefore, row.denied);
    EXPECT_EQ(server_->replays() - replaysBefore, row.replays);
  }
}

// The first listed file refused as not what the manifest lists is kept for
// the run, with whether the page's code is in it; later ones do not replace it.
TEST_F(OriginTest, RemembersTheFirstListedFileItRefused) {
  // On disk the file has 15 bytes, the manifest says 13, hence "size changed". game.js has one
  // byte in both, so it would be "digest changed"; the last step shows that it does not replace
  // the first entry.
  write("art.png", "\x89PNG\r\n\x1A\nchanged");
  list("art.png", "\x89PNG\r\n\x1A\n-art-");
  write("game.js", "x");
  list("game.js", "y");
  start();
  struct Step {
    const char* target;
    const char* path;  // the first refused file after this request, or ""
    const char* reason;
    bool essential;
  };
  const Step steps[] = {
      {"/app.js", "", "", false},
      {"/missing.js", "", "", false},
      {"/art.png", "art.png", "size changed", false},
      {"/game.js", "art.png", "size changed", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.target);
    ASSERT_TRUE(fetch(port_, get(step.target)));
    const auto refused = server_->firstRefusedFile();
    // An empty path in the table means nothing may be recorded yet. The request for /missing.js is
    // refused too, but it is not a listed file and leaves the record empty.
    ASSERT_EQ(refused.has_value(), *step.path != '\0');
    if (!refused) continue;
    EXPECT_EQ(refused->path, step.path);
    EXPECT_EQ(refused->reason, step.reason);
    EXPECT_EQ(refused->essential, step.essential);
  }
}

TEST_F(OriginTest, AChangedScriptIsTheFirstRefusedFileAndEssential) {
  // The same script that came second in the previous test is now the first refusal. One byte
  // against one byte passes the size check, so the reason is the digest, and a script counts as
  // essential where the image did not.
  write("game.js", "x");
  list("game.js", "y");
  start();
  ASSERT_TRUE(fetch(port_, get("/game.js")));
  const auto refused = server_->firstRefusedFile();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->path, "game.js");
  EXPECT_EQ(refused->reason, "digest changed");
  EXPECT_TRUE(refused->essential);
}

// With a trace, each answer is recorded with the target as received, the
// decision, its reason and the body bytes that were sent.
TEST_F(OriginTest, TraceRecordsEachAnswerWithItsReason) {
  write("changed.js", "abd");
  list("changed.js", "abc");
  RunTrace trace;
  start(&trace);
  const std::string origin = server_->origin();
  struct Row {
    const char* name;
    std::string request;
    std::string url;
    const char* method;
    const char* decision;
    const char* reason;
    unsigned status;
    std::int64_t bytes;
  };
  // The byte counts are those of the body alone: the index page has 34, "resource unavailable"
  // with its newline 21, "resource changed" 17 and "request denied" 15. The range row records the
  // 10 bytes sent, not the 1000 of the file.
  const Row rows[] = {
      {"listed file", get("/index.html"), origin + "/index.html", "GET", "served", "served", 200, 34},
      {"replay", get(kReplayPath), origin + std::string(kReplayPath), "GET", "served", "served", 200,
       static_cast<std::int64_t>(payload_.size())},
      {"range", get("/data.bin", "Range: bytes=0-9\r\n"), origin + "/data.bin", "GET", "served", "served", 206, 10},
      {"not listed", get("/missing.js"), origin + "/missing.js", "GET", "refused", "not listed", 404, 21},
      {"changed on disk", get("/changed.js"), origin + "/changed.js", "GET", "refused", "digest changed", 409, 17},
      {"query", get("/app.js?v=2"), origin + "/app.js?v=2", "GET", "refused", "query refused", 403, 15},
      {"method", "POST /app.js HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Length: 3\r\n\r\nabc", origin + "/app.js",
       "POST", "refused", "method refused", 403, 15},
      {"other origin", origintest::get("/app.js", "localhost:1"), origin + "/app.js", "GET", "refused", "other origin",
       403, 15},
      {"absolute form kept as sent", "GET http://localhost:1/app.js HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n",
       "http://localhost:1/app.js", "GET", "refused", "other origin", 403, 15},
  };
  for (const Row& row : rows) {
    auto r = fetch(port_, row.request);
    ASSERT_TRUE(r) << row.name;
    EXPECT_EQ(r->result_int(), row.status) << row.name;
  }

  // The connection thread records an answer once it is written, which may
  // be just after the client has read it.
  namespace json = platform::json;
  json::Value::Array requests;
  // Polls for about five seconds at most and reads the whole trace anew each time. The size check
  // after the loop fails both when records are missing and when there are too many.
  for (int i = 0; i < 500 && requests.size() < std::size(rows); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto parsed = json::parseValueTree(trace.json());
    ASSERT_TRUE(parsed.has_value());
    requests = std::get<json::Value::Array>(std::get<json::Value::Object>(parsed->v).at("requests").v);
  }
  ASSERT_EQ(requests.size(), std::size(rows));
  std::vector<std::string> recorded;
  for (const auto& r : requests) {
    auto fields = std::get<json::Value::Object>(r.v);
    // The time differs from run to run, so it is removed before the records are compared as text.
    fields.erase("atMs");
    recorded.push_back(json::writeValueTree(fields));
  }
  for (const Row& row : rows) {
    const std::string want = json::writeValueTree(json::Value::Object{{"by", "origin"},
                                                                      {"url", row.url},
                                                                      {"method", row.method},
                                                                      {"decision", row.decision},
                                                                      {"reason", row.reason},
                                                                      {"status", static_cast<std::int64_t>(row.status)},
                                                                      {"bytes", row.bytes}});
    // Looked up anywhere in the list: each request used its own connection and is recorded after
    // its answer, so neighbouring records may change places. The whole object is compared, so an
    // unexpected extra field also fails.
    EXPECT_NE(std::find(recorded.begin(), recorded.end(), want), recorded.end()) << row.name << ": " << want;
  }
}

TEST_F(OriginTest, RewrittenFileIsRefusedFromThenOn) {
  start();
  auto before = fetch(port_, get("/app.js"));
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->result_int(), 200u);
  // The new text has the same length as the old one, so only hashing the content again can notice
  // it. A check made once at the start, or a cached copy, would still give 200.
  write("app.js", "console.log('SPIN');");
  auto after = fetch(port_, get("/app.js"));
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->result_int(), 409u);
  EXPECT_EQ(after->body(), "resource changed\n");
  EXPECT_EQ(server_->denied(), 1);
}

TEST_F(OriginTest, TwoReplaysGetTheSamePayload) {
  start();
  // Both requests use one connection, so the first answer must end exactly where its stated length
  // says and leave the connection open for the second.
  Client c(port_);
  ASSERT_TRUE(c.send(get(kReplayPath)));
  auto first = c.read();
  ASSERT_TRUE(c.send(get(kReplayPath)));
  auto second = c.read();
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->body(), payload_);
  EXPECT_EQ(second->body(), payload_);
  EXPECT_EQ(server_->replays(), 2);
  EXPECT_EQ(server_->denied(), 0);
}

TEST_F(OriginTest, RangesOverTheWire) {
  start();
  const std::string data = binaryBytes(1000);
  struct Case {
    const char* name;
    std::string extra;
    unsigned status;
    std::string body;
    std::string contentRange;
  };
  // Both ends of a range are included, so 10-19 is ten bytes. The suffix -5 of 1000 bytes becomes
  // 995-999, and 1000- starts just past the last byte, index 999, and gets 416. If-Range can match
  // nothing without a tag, so the whole file is sent, as it is for 9-1, whose end lies before its
  // start.
  const Case cases[] = {
      {"single", "Range: bytes=10-19\r\n", 206, data.substr(10, 10), "bytes 10-19/1000"},
      {"suffix", "Range: bytes=-5\r\n", 206, data.substr(995), "bytes 995-999/1000"},
      {"open end", "Range: bytes=998-\r\n", 206, data.substr(998), "bytes 998-999/1000"},
      {"unsatisfiable", "Range: bytes=1000-\r\n", 416, "range not satisfiable\n", "bytes */1000"},
      {"if-range is false", "Range: bytes=0-1\r\nIf-Range: \"tag\"\r\n", 200, data, ""},
      {"malformed range ignored", "Range: bytes=9-1\r\n", 200, data, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = fetch(port_, get("/data.bin", c.extra));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->result_int(), c.status);
    EXPECT_EQ(r->body(), c.body);
    EXPECT_EQ(r.value()["Content-Range"], c.contentRange);
    expectSecurityHeaders(*r);
  }

  auto multi = fetch(port_, get("/data.bin", "Range: bytes=0-2, 500-503\r\n"));
  ASSERT_TRUE(multi.has_value());
  EXPECT_EQ(multi->result_int(), 206u);
  std::string type(multi.value()["Content-Type"]);
  ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary="));
  // The boundary is the server's choice, so it is taken from the answer and put into the expected
  // body.
  std::string boundary = type.substr(type.find('=') + 1);
  // Ranges 0-2 and 500-503 are 3 and 4 bytes. Each part repeats the type and its own
  // Content-Range, and the closing boundary ends with two more dashes and a line break.
  std::string expected = "--" + boundary +
                         "\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 0-2/1000\r\n\r\n" +
                         data.substr(0, 3) + "\r\n--" + boundary +
                         "\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 500-503/1000\r\n\r\n" +
                         data.substr(500, 4) + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(multi->body(), expected);
  // Not even the 416 counts as a denied request: the file was listed and unchanged.
  EXPECT_EQ(server_->denied(), 0);
}

TEST_F(OriginTest, ConditionalsOverTheWire) {
  start();
  struct Case {
    const char* extra;
    unsigned status;
    bool content;
  };
  // The star matches any existing file, so If-None-Match gives 304 and If-Match passes. A named
  // tag never matches, because no tag is sent, which turns the two results round. The dates would
  // give 304 and 412 if the server compared them with the file's modification time; it must ignore
  // them.
  const Case cases[] = {
      {"If-Match: *\r\n", 200, true},
      {"If-Match: \"abc\"\r\n", 412, false},
      {"If-None-Match: *\r\n", 304, false},
      {"If-None-Match: \"abc\"\r\n", 200, true},
      {"If-Modified-Since: Wed, 21 Oct 2037 07:28:00 GMT\r\n", 200, true},
      {"If-Unmodified-Since: Wed, 21 Oct 1990 07:28:00 GMT\r\n", 200, true},
  };
  Client c(port_);  // one kept-alive connection: each answer must end exactly
  for (const auto& k : cases) {
    SCOPED_TRACE(k.extra);
    ASSERT_TRUE(c.send(get("/app.js", k.extra)));
    auto r = c.read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->result_int(), k.status);
    EXPECT_EQ(r->body(), k.content ? "console.log('spin');" : "");
    expectSecurityHeaders(*r);
  }
  EXPECT_EQ(server_->denied(), 0);
}

TEST_F(OriginTest, HeadIsRefusedWithoutABody) {
  start();
  Client c(port_);
  ASSERT_TRUE(c.send("HEAD /index.html HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n"));
  // The client is told that this answers a HEAD request, so it does not wait for the body that
  // Content-Length may announce.
  auto head = c.read(true);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->result_int(), 403u);
  expectSecurityHeaders(*head);
  // Had a body followed, it would be read here instead of the end.
  EXPECT_TRUE(c.closedByServer());
  EXPECT_EQ(server_->denied(), 1);
}

// Everything but a GET for this origin is refused (403, counted) on its
// request line and header alone: before a body is read, before the header
// and body limits, whatever the target. Nothing is tunnelled or forwarded,
// and the connection ends with the refusal.
TEST_F(OriginTest, RefusalsComeFirstAndEndTheConnection) {
  start();
  const std::string host = "Host: " + host_ + "\r\n";
  struct Case {
    const char* name;
    std::string request;
  };
  // Several of these would fail differently as a GET: headers over 16 KiB give 431 and two Host
  // fields give 400 in RequestsRejectedBeforeTheHandlerAreNotCounted. Here the method decides
  // first, so they get 403 and are counted. The bodies announced but never sent show that the
  // server does not wait for them.
  const Case cases[] = {
      {"POST with a body over 64 KiB, not sent",
       "POST /index.html HTTP/1.1\r\n" + host + "Content-Length: 100000\r\n\r\n"},
      {"POST with a chunked body never sent",
       "POST /index.html HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n"},
      {"POST with headers over 16 KiB",
       "POST /index.html HTTP/1.1\r\n" + host + "X-Filler: " + std::string(17000, 'a') + "\r\n\r\n"},
      {"PUT with a control character in the target", "PUT /a\x01 HTTP/1.1\r\n" + host + "\r\n"},
      {"PUT without a host", "PUT /index.html HTTP/1.1\r\n\r\n"},
      {"DELETE with two hosts", "DELETE /index.html HTTP/1.1\r\n" + host + host + "\r\n"},
      {"OPTIONS *", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n"},
      {"CONNECT elsewhere", "CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n\r\n"},
      {"CONNECT to the origin itself", "CONNECT " + host_ + " HTTP/1.1\r\n" + host + "\r\n"},
      {"absolute form, another port", "GET http://127.0.0.1:1/ HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n"},
      {"absolute form, another host with our Host field",
       "GET http://example.test/app.js HTTP/1.1\r\n" + host + "\r\n"},
      {"absolute form, https", "GET https://" + host_ + "/app.js HTTP/1.1\r\n" + host + "\r\n"},
      {"absolute form, query on another file", "GET http://" + host_ + "/app.js?v=2 HTTP/1.1\r\n" + host + "\r\n"},
      {"absolute form, POST",
       "POST http://" + host_ + "/index.html HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t before = server_->denied();
    Client client(port_);
    ASSERT_TRUE(client.send(c.request));
    auto r = client.read();
    // Recorded without leaving the test, so the remaining cases still run.
    if (!r) {
      ADD_FAILURE() << "no answer";
      continue;
    }
    EXPECT_EQ(r->result_int(), 403u);
    EXPECT_EQ(r->body(), "request denied\n");
    expectSecurityHeaders(*r);
    EXPECT_EQ(server_->denied() - before, 1);
    // Nothing more is read from the connection: a request sent after the
    // refusal goes unanswered.
    (void)client.send(get("/app.js"));
    // The send before this may succeed or fail, depending on whether the close has already
    // arrived. Only the missing answer matters.
    EXPECT_FALSE(client.read().has_value());
  }
}

TEST_F(OriginTest, PipelinedRequestsAreAnsweredInOrder) {
  start();
  Client c(port_);
  // All three requests go out before an answer is read, so the server may receive them together
  // and has to keep what follows the first one.
  ASSERT_TRUE(c.send(get("/app.js") + get(kReplayPath) + get("/missing")));
  // The three initialisers run from left to right, so a, b and m hold the answers in the order in
  // which they arrived.
  auto a = c.read(), b = c.read(), m = c.read();
  ASSERT_TRUE(a && b && m);
  EXPECT_EQ(a->body(), "console.log('spin');");
  EXPECT_EQ(b->body(), payload_);
  EXPECT_EQ(m->result_int(), 404u);
}

TEST_F(OriginTest, RequestsRejectedBeforeTheHandlerAreNotCounted) {
  start();
  struct Case {
    const char* name;
    std::string request;
    unsigned status;
  };
  // The chunk size 11170 is hexadecimal for 70000, the same size as the Content-Length row and
  // above 64 KiB (65536). Only that size line is sent, so the server must refuse before any chunk
  // data arrives.
  const Case cases[] = {
      {"headers over 16 KiB", get("/index.html", "X-Filler: " + std::string(17000, 'a') + "\r\n"), 431},
      {"garbage", "NOT A REQUEST\r\n\r\n", 400},
      {"two hosts", "GET /index.html HTTP/1.1\r\nHost: " + host_ + "\r\nHost: " + host_ + "\r\n\r\n", 400},
      {"control character in the target", get("/index\x01.html"), 400},
      {"asterisk target on a GET", get("*"), 400},
      {"version 2", "GET /index.html HTTP/2.0\r\nHost: " + host_ + "\r\n\r\n", 400},
      // Refused on its stated length, before any of the body is read.
      {"body over the limit", "GET /index.html HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Length: 70000\r\n\r\n", 413},
      // Refused on the size of its first chunk.
      {"chunked body over the limit",
       "GET /index.html HTTP/1.1\r\nHost: " + host_ + "\r\nTransfer-Encoding: chunked\r\n\r\n11170\r\n", 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(port_);
    ASSERT_TRUE(client.send(c.request));
    auto r = client.read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->result_int(), c.status);
    expectSecurityHeaders(*r);
    EXPECT_TRUE(client.closedByServer());
  }
  EXPECT_EQ(server_->denied(), 0);
  // A new connection is still served, so a rejected request ends its own connection and not the
  // server.
  auto after = fetch(port_, get("/index.html"));
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->result_int(), 200u);
}

TEST_F(OriginTest, StalledConnectionsAreCutWhileOthersAreServed) {
  start();
  // Three ways to stall: this header lacks its final blank line, the next client has had its
  // answer and sends nothing more, and the third never sends a byte.
  Client half(port_);
  ASSERT_TRUE(half.send("GET /index.html HTTP/1.1\r\nHost: " + host_ + "\r\n"));
  Client idle(port_);
  ASSERT_TRUE(idle.send(get("/app.js")));
  ASSERT_TRUE(idle.read().has_value());
  Client silent(port_);

  // Asked while all three are still held by this test, so a server that handled one connection at
  // a time would be stuck on them here.
  auto served = fetch(port_, get("/index.html"));
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->result_int(), 200u);

  // The read, header and idle limits end all three without an answer.
  EXPECT_TRUE(half.closedByServer());
  EXPECT_TRUE(idle.closedByServer());
  EXPECT_TRUE(silent.closedByServer());
  EXPECT_EQ(server_->denied(), 0);
}

TEST_F(OriginTest, ALargeResponseNobodyReadsHoldsUpNoOtherRequest) {
  // 32 MiB, meant to be more than the socket buffers take in, so the server cannot finish writing
  // while the client does not read.
  std::string big = binaryBytes(32 << 20);
  addFile("big.bin", big);
  start();
  Client stuck(port_);
  ASSERT_TRUE(stuck.send(get("/big.bin")));
  // These requests are made while the large answer is still unread and must not have to wait for
  // it.
  for (int i = 0; i < 3; ++i) {
    auto r = fetch(port_, get("/app.js"));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->result_int(), 200u);
  }
  // And the large file itself arrives whole when read.
  auto whole = stuck.read();
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->result_int(), 200u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 32 MiB.
  EXPECT_TRUE(whole->body() == big);
}

TEST_F(OriginTest, CloseCutsEveryConnectionAndStopsListening) {
  // More than the socket buffers on both sides can hold.
  std::string big = binaryBytes(48 << 20);
  addFile("big.bin", big);
  start();
  // Close has to end connections in different states: one with nothing sent, one in the middle of
  // a header, and one with a large answer under way.
  Client idle(port_);
  Client half(port_);
  ASSERT_TRUE(half.send("GET /index.html HTTP/1.1\r\n"));
  Client stuck(port_);
  ASSERT_TRUE(stuck.send(get("/big.bin")));
  auto served = fetch(port_, get("/app.js"));
  ASSERT_TRUE(served.has_value());

  server_->close();
  server_->close();  // a second close does nothing
  EXPECT_TRUE(idle.closedByServer());
  EXPECT_TRUE(half.closedByServer());
  // The server was cut off during the large body, so the client gets less than the stated length
  // and read gives no complete answer.
  auto partial = stuck.read();
  EXPECT_FALSE(partial.has_value());
  Client late(port_, std::chrono::seconds(2));
  // Either the request can no longer be sent or nothing answers it; both mean that the server has
  // stopped listening.
  EXPECT_FALSE(late.send(get("/app.js")) && late.read().has_value());
}

TEST_F(OriginTest, DestroyingTheServerWithOpenConnectionsIsClean) {
  start();
  Client idle(port_);
  Client half(port_);
  ASSERT_TRUE(half.send("GET /index.html HTTP/1.1\r\n"));
  // No close() comes first, so the destructor itself has to end the open connections. TearDown
  // then finds a null pointer and skips its own close.
  server_.reset();
  EXPECT_TRUE(idle.closedByServer());
  EXPECT_TRUE(half.closedByServer());
}

TEST_F(OriginTest, UnlistedEntryIsRefusedOnlyWhenAskedFor) {
  // The manifest does not contain this page. The server starts all the same, and the missing entry
  // shows only as a 404 when it is requested.
  work_.entry = "start.html";
  start();
  for (const char* target : {"/start.html", "/start.html?lumivane=replay"}) {
    SCOPED_TRACE(target);
    auto r = fetch(port_, get(target));
    ASSERT_TRUE(r.has_value());
    // With the query the status is still 404, not 403: the name is the entry's, so the query is
    // allowed and only the listing fails.
    EXPECT_EQ(r->result_int(), 404u);
  }
  // The query rule follows the entry, not the listed index page.
  auto r = fetch(port_, get("/index.html?lumivane=replay"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->result_int(), 403u);
  // Two requests for the unlisted entry and one refused query make three.
  EXPECT_EQ(server_->denied(), 3);
}

TEST_F(OriginTest, FileRequestsEndWithoutAnswerOnceTheRunHasEnded) {
  work_.frontend.schema = 1;
  std::sort(work_.frontend.files.begin(), work_.frontend.files.end(),
            [](const File& a, const File& b) { return a.path < b.path; });
  // start() always passes the background context, so the server is started by hand here, with the
  // same sorting, on a context the test can cancel.
  auto ctx = platform::Context::background().withCancel();
  auto s = serveReplay(ctx, dir_, work_);
  ASSERT_TRUE(s.has_value());
  server_ = std::move(*s);
  port_ = origintest::portOf(server_->origin());
  host_ = "127.0.0.1:" + std::to_string(port_);
  // Shows that the file is served before the cancel, so the silence afterwards comes from the
  // cancel alone.
  ASSERT_EQ(fetch(port_, get("/app.js"))->result_int(), 200u);
  ctx.cancel();
  Client c(port_);
  ASSERT_TRUE(c.send(get("/app.js")));
  // The server has not been closed, so the connection and the send still work. The request just
  // ends without an answer and is not counted as denied.
  EXPECT_FALSE(c.read().has_value());
  EXPECT_EQ(server_->denied(), 0);
}

TEST_F(OriginTest, StartFailures) {
  std::sort(work_.frontend.files.begin(), work_.frontend.files.end(),
            [](const File& a, const File& b) { return a.path < b.path; });
  work_.frontend.schema = 1;
  {
    SCOPED_TRACE("manifest");
    // Each case changes one thing in its own copy, so work_ stays valid for the cases that follow.
    Work w = work_;
    // The copy goes directly in front of its twin, which keeps the list sorted and leaves the
    // repeated path as the only fault.
    w.frontend.files.insert(w.frontend.files.begin(), w.frontend.files.front());  // one path twice
    auto s = serveReplay(platform::Context::background(), dir_, w);
    EXPECT_THAT(s, FailsWith(ErrInvalid));
  }
  {
    SCOPED_TRACE("book");
    Work w = work_;
    // Valid JSON, but not a complete book, so the error is the one from the book reader and not
    // that of the work order.
    w.book.bytes = "{\"id\":17}";
    auto s = serveReplay(platform::Context::background(), dir_, w);
    EXPECT_THAT(s, FailsWith(releaseqa::ErrInvalid));
  }
  {
    SCOPED_TRACE("book that does not reproduce the scenario");
    Work w = work_;
    // This book is well formed, but the scenario was captured from bookText(3), so the two do not
    // belong together and the start must fail.
    w.book.bytes = roundfixture::bookText(4);
    auto s = serveReplay(platform::Context::background(), dir_, w);
    ASSERT_FALSE(s.has_value());
  }
  {
    SCOPED_TRACE("front-end directory");
    auto s = serveReplay(platform::Context::background(), dir_ + "/missing", work_);
    ASSERT_FALSE(s.has_value());
  }
  // The unchanged work order starts, which shows that the failures above came from the single
  // change made in each.
  auto ok = serveReplay(platform::Context::background(), dir_, work_);
  ASSERT_THAT(ok, IsOk());
}

}  // namespace
}  // namespace lumivane
