// The people's path: lumivane-workorder packs a work order, the worker runs
// it in the real browser, lumivane-verify judges the printed result.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e_support.hpp"
#include "support/round_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Sandbox;

struct Command {
  int status = -1;
  std::string out;
};

std::string quote(const std::string& s) { return "'" + s + "'"; }

Command run(const std::string& cmd) {
  Command c;
  std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return c;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) c.out.append(buf, n);
  int status = ::pclose(p);
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return c;
}

const std::string kBin = std::string(LUMIVANE_BINARY_DIR) + "/bin/";

class RoundTrip : public ::testing::Test {
 protected:
  // Packs the sandbox's front-end with the given book into a work order.
  std::string pack(const std::string& name, const std::string& book) {
    const std::string bookPath = box.root() + "/" + name + ".book.json";
    std::ofstream(bookPath, std::ios::binary) << book;
    const std::string out = box.root() + "/" + name + ".work.json";
    auto c = run(kBin + "lumivane-workorder --frontend " + quote(box.frontend()) + " --entry index.html --book " +
                 quote(bookPath) +
                 " --project-id demo-project --game-id demo-game --revision r1"
                 " --digest source=" +
                 std::string(64, '1') + " --digest frontend=" + std::string(64, '2') +
                 " --digest math=" + std::string(64, '3') + " --digest art=" + std::string(64, '4') +
                 " --digest sound=" + std::string(64, '5') + " --digest motion=" + std::string(64, '6') +
                 " --digest animation=" + std::string(64, '7') +
                 " --mode base --cost-x100 100 --profile-name desktop --width 1280 --height 720"
                 " --currency EUR --language en --action replay --action wait:complete --timeout-ms 30000 -o " +
                 quote(out));
    EXPECT_EQ(c.status, 0) << c.out;
    return out;
  }

  // Runs the worker on a work order; gives its exit status and the result path.
  std::pair<int, std::string> work(const std::string& workPath) {
    const std::string result = box.root() + "/result.json";
    auto c = run(kBin + "worker_harness " + quote(workPath) + " " + e2e::kBrowser + " " + quote(box.frontend()) + " " +
                 quote(box.output()) + " > " + quote(result));
    return {c.status, result};
  }

  Command verify(const std::string& workPath, const std::string& resultPath) {
    return run(kBin + "lumivane-verify --text " + quote(workPath) + " " + quote(resultPath));
  }

  Sandbox box;
};

TEST_F(RoundTrip, PassesOnTheFixtureGame) {
  const auto w = pack("round", roundfixture::bookText(20));
  auto [status, result] = work(w);
  ASSERT_EQ(status, 0);
  auto v = verify(w, result);
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_NE(v.out.find("browser.errors     pass"), std::string::npos) << v.out;
}

TEST_F(RoundTrip, FrontEndChangedAfterPacking) {
  const auto w = pack("round", roundfixture::bookText(5));
  // One byte of the style sheet changes after the work order committed to it:
  // the origin refuses it (409), the page reports the failed load.
  {
    std::fstream css(box.frontend() + "/game.css", std::ios::in | std::ios::out | std::ios::binary);
    const char first = static_cast<char>(css.get());
    css.seekp(0);
    css.put(first == ' ' ? '\n' : ' ');
  }
  auto [status, result] = work(w);
  ASSERT_EQ(status, 0);
  std::ifstream f(result);
  std::stringstream text;
  text << f.rdbuf();
  // The 409 is counted as a refusal; the page sees a plain-text answer in
  // place of its style sheet and the browser reports it.
  EXPECT_NE(text.str().find(R"("deniedRequests":1,)"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("game.css"), std::string::npos) << text.str();
  auto v = verify(w, result);
  EXPECT_EQ(v.status, 1) << v.out;
  EXPECT_NE(v.out.find("browser.errors     fail"), std::string::npos) << v.out;
}

TEST_F(RoundTrip, ResultJudgedAgainstAnotherRound) {
  const auto w = pack("round", roundfixture::bookText(5));
  auto [status, result] = work(w);
  ASSERT_EQ(status, 0);
  // The same scenario with the book of another round: the replay checks fail.
  const auto other = pack("other", roundfixture::bookText(6));
  std::ifstream a(w), b(other);
  std::stringstream sa, sb;
  sa << a.rdbuf();
  sb << b.rdbuf();
  std::string mixed = sa.str();
  const auto bookAt = [](const std::string& s) {
    const auto k = s.find("\"book\":\"") + 8;
    return std::make_pair(k, s.find('"', k) - k);
  };
  auto [ka, la] = bookAt(mixed);
  auto [kb, lb] = bookAt(sb.str());
  mixed.replace(ka, la, sb.str().substr(kb, lb));
  const std::string mixedPath = box.root() + "/mixed.work.json";
  std::ofstream(mixedPath, std::ios::binary) << mixed;
  auto v = verify(mixedPath, result);
  EXPECT_EQ(v.status, 1) << v.out;
  EXPECT_NE(v.out.find("replay.book        fail"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("replay.events      fail"), std::string::npos) << v.out;
}

TEST_F(RoundTrip, MalformedResult) {
  const auto w = pack("round", roundfixture::bookText(3));
  const std::string bad = box.root() + "/bad.json";
  std::ofstream(bad) << R"({"runtime":"x","unknown":1})";
  auto v = verify(w, bad);
  EXPECT_EQ(v.status, 2) << v.out;
}

}  // namespace
