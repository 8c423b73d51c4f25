// lumivane-run's progress: the live line a terminal gets (which orders run,
// for how long against their budgets, cut to the terminal's width) and the
// line per finished order that is all a log gets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "progress.hpp"

namespace {

using namespace lumivane::runcmd;
using namespace std::chrono_literals;

// Counts the bytes that do not continue a UTF-8 character (those not of the form 10xxxxxx), so "…"
// with its three bytes and "·" with its two count as one column each. A plain size() would make
// lines that fit look too wide.
std::size_t columns(const std::string& s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Keeps empty pieces: n separators give n + 1 pieces, and text that starts or ends with one gives
// an empty first or last piece, which the terminal test relies on. `by` must not be empty, or the
// search would find it at the same place forever.
std::vector<std::string> split(const std::string& s, const std::string& by) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = s.find(by, from)) != std::string::npos; from = at + by.size()) {
    out.push_back(s.substr(from, at - from));
  }
  out.push_back(s.substr(from));
  return out;
}

OrderOutcome finishedOrder(const std::string& name, const std::string& verdict, std::int64_t wallMs) {
  OrderOutcome o;
  o.name = name;
  o.verdict = verdict;
  o.wallMs = wallMs;
  return o;
}

TEST(StatusLine, NamesTheRunningOrdersWithinTheWidth) {
  const std::vector<RunningOrder> two = {{"de-desktop", 12'400, 60'000}, {"en-phone", 3'000, 60'000}};
  const std::vector<RunningOrder> longNames = {{"checkout-desktop-landscape-hd", 12'000, 60'000},
                                               {"checkout-phone-portrait-small", 3'000, 60'000}};
  std::vector<RunningOrder> five;
  for (const char* n : {"alpha-desktop", "bravo-desktop", "charlie-desktop", "delta-desktop", "echo-desktop"}) {
    five.push_back({n, 1'000, 60'000});
  }
  struct Case {
    const char* name;
    std::vector<RunningOrder> running;
    std::size_t done, left, width;
    std::string line;
  };
  // The expected lines are exact, so the widths matter. The cut names fill their 90 columns to the
  // last one, 17 for each name with its "…", and the line of 14 columns ends on the space after
  // "4", cut in the middle of the counts.
  const Case cases[] = {
      {"all of it fits", two, 4, 3, 120, "2 running: de-desktop 12 s of 60 s, en-phone 3 s of 60 s · 4 done · 3 left"},
      {"nothing running", {}, 4, 0, 80, "4 done · 0 left"},
      {"a budget that could not be read", {{"x", 5'000, 0}}, 0, 0, 80, "1 running: x 5 s · 0 done · 0 left"},
      {"a budget of part of a second", {{"x", 0, 1'500}}, 0, 0, 80, "1 running: x 0 s of 1.5 s · 0 done · 0 left"},
      {"names cut to fit", longNames, 0, 1, 90,
       "2 running: checkout-desktop… 12 s of 60 s, checkout-phone-p… 3 s of 60 s · 0 done · 1 left"},
      {"orders counted when their names cannot fit", five, 0, 0, 80,
       "5 running: alpha… 1 s of 60 s, bravo… 1 s of 60 s, +3 more · 0 done · 0 left"},
      {"too narrow to name any order", two, 4, 3, 30, "2 running · 4 done · 3 left"},
      {"too narrow for the counts", two, 4, 3, 14, "2 running · 4 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = statusLine(c.running, c.done, c.left, c.width);
    EXPECT_LE(columns(line), c.width) << line;
    EXPECT_EQ(line, c.line);
  }
}

// The pseudo-terminal the live line is drawn on, `cols` wide, raw so that
// what is read is what was written.
struct Terminal {
  int master = -1;
  std::FILE* slave = nullptr;
  explicit Terminal(unsigned short cols) {
    winsize ws{};
    ws.ws_col = cols;
    ws.ws_row = 24;
    int s = -1;
    // When no terminal can be had, `slave` stays null, and a test has to check it before drawing.
    if (::openpty(&master, &s, nullptr, nullptr, &ws) != 0) return;
    // Raw mode turns off output processing, which would otherwise make "\n" into "\r\n" and break
    // the comparison with the finished line.
    termios raw{};
    ::tcgetattr(s, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(s, TCSANOW, &raw);
    slave = ::fdopen(s, "w");
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Terminal() {
    // Closing the stream also closes the descriptor it was opened on; only the master is left to
    // close by hand.
    if (slave) std::fclose(slave);
    if (master >= 0) ::close(master);
  }
  std::string written() const {
    std::string out;
    char buf[4096];
    // The master does not block, so once everything queued has been read the next read fails and
    // ends the loop. The slave is still open at that point, and a blocking read would wait for
    // more.
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
};

TEST(BatchProgress, OnATerminalRedrawsOneLineNamingTheRunningOrders) {
  Terminal term(80);
  ASSERT_NE(term.slave, nullptr);
  {
    BatchProgress progress(term.slave, 3, true);
    const auto first = progress.started("de-desktop", 60s);
    // This order never finishes, so it is still running at close(). Its name has 34 characters:
    // beside de-desktop the line would need 99 columns and the name is cut, while alone it needs
    // 75 and is shown whole.
    progress.started("en-phone-portrait-with-a-long-name", 90s);
    progress.finished(first, finishedOrder("de-desktop", "passed", 4'200));
    progress.close();
  }
  const std::string out = term.written();
  const std::vector<std::string> drawn = split(out, "\r\x1b[K");
  ASSERT_GE(drawn.size(), 4u) << out;
  EXPECT_EQ(drawn.front(), "") << "every line is drawn over a cleared one";
  EXPECT_EQ(drawn.back(), "") << "the live line is cleared at the end";
  bool bothNamed = false, finishedSaid = false;
  for (const auto& d : drawn) {
    SCOPED_TRACE(d);
    if (d == "de-desktop passed 4.2 s\n") {
      finishedSaid = true;
      continue;
    }
    EXPECT_EQ(d.find('\n'), std::string::npos) << "the live line stays one line";
    EXPECT_LE(columns(d), 79u) << "within the terminal's width, its last column left free";
    // Matches a line with both orders in which a name was cut, without fixing the seconds elapsed,
    // which depend on the run.
    if (d.starts_with("2 running: de-desktop ") && d.find(" of 60 s, en-phone") != std::string::npos &&
        d.find("\u2026 ") != std::string::npos) {
      bothNamed = true;
    }
  }
  EXPECT_TRUE(bothNamed) << out;
  EXPECT_TRUE(finishedSaid) << out;
  EXPECT_NE(out.find("1 running: en-phone-portrait-with-a-long-name "), std::string::npos) << out;
  EXPECT_NE(out.find(" of 90 s \u00b7 1 done \u00b7 1 left"), std::string::npos) << out;
}

TEST(BatchProgress, ElsewhereWritesOnlyALinePerFinishedOrder) {
  std::FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  {
    BatchProgress progress(log, 2, false);
    const auto a = progress.started("de-desktop", 60s);
    const auto b = progress.started("en-phone", 60s);
    // The second order finishes first, so the log has to follow the order of finishing, not of
    // starting. 12'345 ms is written as 12.3 s.
    progress.finished(b, finishedOrder("en-phone", "failed", 12'345));
    progress.finished(a, finishedOrder("de-desktop", "passed", 4'200));
    progress.close();
  }
  // The same stream was written and is now read, which C allows only after repositioning or
  // flushing it.
  ASSERT_EQ(std::fseek(log, 0, SEEK_SET), 0);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, log)) > 0;) out.append(buf, n);
  std::fclose(log);
  EXPECT_EQ(out, "en-phone failed 12.3 s\nde-desktop passed 4.2 s\n");
}

}  // namespace
