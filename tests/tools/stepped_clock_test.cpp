// The stepped page clock through lumivane-run, with the fixture game in the
// real browser and no hold on screen at all: every event gets its frame, the
// same build gives the same bytes again (the second time beside a machine
// kept busy), a change the player sees in every event but the last fails
// visual.baseline, a game that begins its next event in the same task has
// its frames say so, a page that never stops loading ends at its budget
// with the cause named while real-time work after the round does not fail
// it, a frame that never stands still ends the run named, three orders at
// once on two busy cores match their own approval in every frame, a game
// that draws with Math.random matches its approval after a rebuild or a
// repacking of the same round, an animated image holds its first frame, and
// time the browser keeps apart (SVG animations, animation events,
// performance entries, the calendar) follows page time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "lumivane/image/png.hpp"
#include "lumivane/report/json_view.hpp"
#include "lumivane/report/summary.hpp"
#include "platform/json_value.hpp"
#include "support/fixture_game_order.hpp"
#include "support/tool_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
namespace view = lumivane::report::jsonview;
using lumivane::report::OrderOutcome;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::size_t kEvents = 8;

// The fixture game's order of kEvents events.
class Game : public toolstest::FixtureGameOrder {
 public:
  Game(const std::string& root, const std::string& name, const std::string& entry,
       const std::function<void(const std::string&)>& edit = {}, std::int64_t timeoutMs = 60000,
       std::vector<std::string> actions = {})
      : FixtureGameOrder(root, name, entry, edit,
                         {.events = kEvents, .timeoutMs = timeoutMs, .actions = std::move(actions)}) {}
};

class SteppedClock : public ::testing::Test {
 protected:
  SteppedClock()
      : dir_(std::move(platform::TempDir::create(platform::tempDirectory(), "stepped-clock-test-").value())) {
    fs::create_directories(tmp());
  }
  std::string root() const { return dir_.path(); }
  std::string tmp() const { return root() + "/tmp"; }

  // One lumivane-run of `work` into report `name`; the outcome of its order.
  OrderOutcome run(const std::string& name, const std::string& work, std::vector<std::string> extra = {}) {
    const auto outcomes = runBatch(name, {work}, std::move(extra), 1);
    if (outcomes.size() != 1) return {};
    return outcomes.front();
  }
  // One lumivane-run of `works`, `jobs` at once; the outcomes of its orders.
  std::vector<OrderOutcome> runBatch(const std::string& name, const std::vector<std::string>& works,
                                     std::vector<std::string> extra, std::size_t jobs = 3) {
    std::vector<std::string> args{"--jobs", std::to_string(jobs), "--report", report(name)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), works.begin(), works.end());
    const auto r = toolstest::runTool("lumivane-run", args, root());
    auto summary = lumivane::report::readSummary(toolstest::readFile(report(name) + "/summary.json"));
    if (!summary || summary->orders.size() != works.size()) {
      ADD_FAILURE() << "no summary: " << r.err;
      return {};
    }
    return summary->orders;
  }
  std::string report(const std::string& name) const { return root() + "/" + name; }
  std::string order(const std::string& report, const OrderOutcome& o) const {
    return this->report(report) + "/orders/" + o.name;
  }
  json::Value trace(const std::string& report, const OrderOutcome& o) const {
    auto t = json::parseValueTree(toolstest::readFile(order(report, o) + "/trace.json"));
    return t ? *t : json::Value(nullptr);
  }
  // Each frame's name and bytes, in order.
  std::map<std::string, std::string> frames(const std::string& report, const OrderOutcome& o) const {
    std::map<std::string, std::string> out;
    const std::string dir = order(report, o) + "/frames";
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) {
      out[e.path().filename().string()] = toolstest::readFile(e.path().string());
    }
    return out;
  }

 private:
  platform::TempDir dir_;
};

// Keeps cores busy while it lives: by default half of them, a machine kept
// busy, not one starved outright.
class Load {
 public:
  explicit Load(unsigned threads = std::max(1u, std::thread::hardware_concurrency() / 2)) {
    for (unsigned i = 0; i < threads; ++i) {
      hogs_.emplace_back([this] {
        volatile unsigned long spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
      });
    }
  }
  ~Load() {
    stop_ = true;
    for (auto& t : hogs_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> hogs_;
};

// Confines this process, and the threads and processes it starts, to two of
// its cores while it lives: the machine CI runs on.
class TwoCores {
 public:
  TwoCores() {
    if (::sched_getaffinity(0, sizeof old_, &old_) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
      if (CPU_ISSET(cpu, &old_)) CPU_SET(cpu, &two), ++kept;
    }
    pinned_ = ::sched_setaffinity(0, sizeof two, &two) == 0;
  }
  ~TwoCores() {
    if (pinned_) ::sched_setaffinity(0, sizeof old_, &old_);
  }
  TwoCores(const TwoCores&) = delete;
  TwoCores& operator=(const TwoCores&) = delete;

 private:
  cpu_set_t old_{};
  bool pinned_ = false;
};

std::string differences(const OrderOutcome& o) {
  std::string out;
  for (const auto& d : o.differences) out += d.check + ": " + d.text + "\n";
  return out;
}

TEST_F(SteppedClock, EveryFrameExactTheSameBytesAgainAndAChangeInAnyEventFails) {
  toolstest::ScopedTmpdir privateTmp(tmp());
  const Game good(root(), "good", "index.html");
  const std::string baseline = root() + "/baseline";

  const OrderOutcome first = run("first", good.work(), {"--baseline", baseline, "--update-baseline"});
  ASSERT_EQ(first.verdict, "passed") << first.error << differences(first);
  const auto firstFrames = frames("first", first);
  // Ready, every event, final: no event shares a frame or goes without one.
  ASSERT_EQ(firstFrames.size(), kEvents + 2);
  const json::Value firstTrace = trace("first", first);
  for (const auto& f : view::array(firstTrace, "frames")) {
    SCOPED_TRACE(view::text(f, "name"));
    EXPECT_TRUE(view::isTrue(f, "stable"));
    EXPECT_FALSE(view::isTrue(f, "late"));
    EXPECT_FALSE(view::isTrue(f, "sameTask")) << "the fixture game awaits its acknowledgement";
  }
  EXPECT_EQ(view::text(firstTrace, "framesSkipped"), "0");

  std::optional<OrderOutcome> second;
  {
    const Load load;
    second = run("second", good.work(), {"--baseline", baseline});
  }
  ASSERT_EQ(second->verdict, "passed") << second->error << differences(*second);
  const auto secondFrames = frames("second", *second);
  ASSERT_EQ(secondFrames.size(), firstFrames.size());
  for (const auto& [name, bytes] : firstFrames) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(secondFrames.contains(name));
    EXPECT_TRUE(secondFrames.at(name) == bytes) << "the same build, the same pixels, under load too";
  }
  // Every frame was compared, and compared exactly.
  auto verdict = json::parseValueTree(toolstest::readFile(order("second", *second) + "/verdict.json"));
  ASSERT_TRUE(verdict.has_value());
  std::size_t exactly = 0;
  for (const auto& f : view::array(*verdict, "frames")) {
    EXPECT_EQ(view::text(f, "compared"), "exactly") << view::text(f, "name") << ": " << view::text(f, "why");
    ++exactly;
  }
  EXPECT_EQ(exactly, firstFrames.size());

  // The banner red in every event but the last: the last event's frame and
  // the final screenshot still match, every other event's frame does not.
  const Game red(root(), "red", "index.html", [](const std::string& g) {
    std::ofstream(g + "/game.css", std::ios::app) << "\n#banner:not(.final) { background: red; }\n";
  });
  const OrderOutcome changed = run("red", red.work(), {"--baseline", baseline});
  EXPECT_EQ(changed.verdict, "failed");
  EXPECT_THAT(changed.failing, Contains("visual.baseline"));
  auto redVerdict = json::parseValueTree(toolstest::readFile(order("red", changed) + "/verdict.json"));
  ASSERT_TRUE(redVerdict.has_value());
  std::map<std::string, std::string> judged;
  for (const auto& f : view::array(*redVerdict, "frames")) judged[view::text(f, "name")] = view::text(f, "compared");
  for (std::size_t i = 0; i + 1 < kEvents; ++i) {
    const auto it = std::find_if(judged.begin(), judged.end(), [&](const auto& j) {
      return j.first.find("-event-" + std::to_string(i) + "-") != std::string::npos;
    });
    ASSERT_NE(it, judged.end()) << "event " << i;
    EXPECT_EQ(it->second, "differs") << it->first;
  }
}

TEST_F(SteppedClock, AGameThatBeginsItsNextEventInTheSameTaskHasItsFramesSaySo) {
  toolstest::ScopedTmpdir privateTmp(tmp());
  const Game game(root(), "same-task", "same-task.html");
  const OrderOutcome o = run("report", game.work());
  ASSERT_EQ(o.verdict, "passed") << o.error << differences(o);
  const json::Value t = trace("report", o);
  std::vector<bool> sameTask;
  for (const auto& f : view::array(t, "frames")) {
    if (view::text(f, "kind") == "event") sameTask.push_back(view::isTrue(f, "sameTask"));
  }
  // Every event but the last was followed at once by the next one's start.
  std::vector<bool> expected(kEvents, true);
  expected.back() = false;
  EXPECT_THAT(sameTask, ElementsAreArray(expected));
  EXPECT_THAT(toolstest::readFile(report("report") + "/orders/" + o.name + "/index.html"),
              HasSubstr("shows the start of event 1: the game began it before yielding"));
}

// Real-time work that never ends (a loop of requests): before the game is
// ready page time waits for it until the budget ends, with the work named;
// after the round has completed it holds the settle window no longer than
// the real clock's window, and the completed round passes.
TEST_F(SteppedClock, RealTimeWorkThatNeverEndsFailsALoadingPageButNotACompletedRound) {
  toolstest::ScopedTmpdir privateTmp(tmp());
  constexpr const char* kRequestLoop =
      "(async () => { for (;;) await fetch('game.css', {cache: 'no-store'})"
      ".then((r) => r.text()).catch(() => {}); })();";
  struct Case {
    const char* name;
    std::string script;
    bool passes;
  };
  const Case cases[] = {
      {"from the start", kRequestLoop, false},
      {"once the round is complete",
       std::string("const started = setInterval(() => { if "
                   "(!document.getElementById('status').textContent.startsWith('Round complete')) "
                   "return; clearInterval(started); ") +
           kRequestLoop + " }, 10);",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.passes ? "after-round" : "from-start";
    const Game game(root(), name, "busy.html", toolstest::pageWith("busy.html", "<script>" + c.script + "</script>\n"),
                    8000);
    const OrderOutcome o = run(name, game.work());
    const std::string causes =
        ::testing::PrintToString(o.causes) + toolstest::readFile(order(name, o) + "/result.json");
    if (c.passes) {
      EXPECT_EQ(o.verdict, "passed") << causes << differences(o);
      std::string notes;
      const json::Value t = trace(name, o);
      for (const auto& n : view::array(t, "notes")) notes += view::text(n, "text") + "\n";
      EXPECT_THAT(notes, HasSubstr("settle window ended in real time")) << notes;
      continue;
    }
    EXPECT_EQ(o.verdict, "failed");
    EXPECT_THAT(causes, HasSubstr("page never settled: ")) << causes;
  }
}

// A page that changes on screen in real time (a message loop the clock does
// not cover) never stands still for its frame: captures repeat until the
// budget ends, and the run names the frame.
TEST_F(SteppedClock, AFrameThatNeverStandsStillEndsTheRunNamed) {
  toolstest::ScopedTmpdir privateTmp(tmp());
  const Game game(
      root(), "ticker", "ticker.html",
      toolstest::pageWith("ticker.html",
                          "<div id=\"ticker\"></div><script>(() => { let n = 0; "
                          "const channel = new MessageChannel(); channel.port1.onmessage = () => { "
                          "document.getElementById('ticker').textContent = n++; "
                          "channel.port2.postMessage(0); }; channel.port2.postMessage(0); })();</script>\n"),
      8000);
  const OrderOutcome o = run("report", game.work());
  EXPECT_EQ(o.verdict, "failed");
  const std::string causes =
      ::testing::PrintToString(o.causes) + toolstest::readFile(order("report", o) + "/result.json");
  EXPECT_THAT(causes, HasSubstr("frame never stood still: 000-ready.png")) << causes;
  // The frame is kept, marked unstable.
  const json::Value t = trace("report", o);
  const auto kept = view::array(t, "frames");
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(view::text(kept.front(), "name"), "000-ready.png");
  EXPECT_FALSE(view::isTrue(kept.front(), "stable"));
}

// Three orders at once on two cores beside six spinning threads, each
// approved and then compared against its own approval: a capture takes
// hundreds of milliseconds there, and page time stands still meanwhile, so
// every frame (the one at adapter ready too) still stands still and matches.
TEST_F(SteppedClock, OrdersRunTogetherOnABusyMachineMatchTheirOwnApprovalInEveryFrame) {
  toolstest::ScopedTmpdir privateTmp(tmp());
  constexpr std::size_t kOrders = 3;
  constexpr std::size_t kRoundEvents = 24;
  std::vector<std::string> works;
  for (std::size_t i = 0; i < kOrders; ++i) {
    const toolstest::FixtureGameOrder game(
        root(), "busy-" + std::to_string(i), "index.html", {},
        {.events = kRoundEvents, .timeoutMs = 120000, .bookId = roundfixture::kBookId + i});
    works.push_back(game.work());
  }
  const std::string baseline = root() + "/baseline";
  const TwoCores twoCores;
  const Load load(6);
  for (const char* name : {"approved", "compared"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> extra{"--baseline", baseline};
    if (std::string(name) == "approved") extra.emplace_back("--update-baseline");
    const auto outcomes = runBatch(name, works, extra);
    ASSERT_EQ(outcomes.size(), kOrders);
    for (const auto& o : outcomes) {
      SCOPED_TRACE(o.name);
      EXPECT_EQ(o.verdict, "passed") << o.error << differences(o);
      auto verdict = json::parseValueTree(toolstest::readFile(order(name, o) + "/verdict.json"));
      ASSERT_TRUE(verdict.has_value());
      std::vector<std::string> compared;
      for (const auto& f : view::array(*verdict, "frames")) {
        EXPECT_EQ(view::text(f, "compared"), "exactly") << view::text(f, "name") << ": " << view::text(f, "why");
        compared.push_back(view::text(f, "name"));
      }
      EXPECT_THAT(compared, Contains("000-ready.png"));
      EXPECT_EQ(compared.size(), kRoundEvents + 2);
    }
  }
}

using Colour = std::array<std::uint8_t, 3>;

void putBigEndian(std::string& out, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void putChunk(std::string& out, std::string_view type, const std::string& data) {
  putBigEndian(out, static_cast<std::uint32_t>(data.size()), 4);
  const std::string typed = std::string(type) + data;
  out += typed;
  const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  putBigEndian(out, static_cast<std::uint32_t>(crc), 4);
}

// The image data of one solid RGB frame: each row its filter byte (none)
// and its pixels, deflated.
std::string solidFrame(std::uint32_t width, std::uint32_t height, const Colour& c) {
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back('\0');
    for (std::uint32_t x = 0; x < width; ++x) raw.append(reinterpret_cast<const char*>(c.data()), c.size());
  }
  std::string out(::compressBound(static_cast<uLong>(raw.size())), '\0');
  uLongf size = out.size();
  if (::compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                 static_cast<uLong>(raw.size())) != Z_OK) {
    throw std::runtime_error("deflate failed");
  }
  out.resize(size);
  return out;
}

// An animated PNG looping for ever through solid frames of `colours`, 60 ms
// each: on the real clock, frames taken at different moments show different
// colours.
std::string animatedPNG(std::uint32_t width, std::uint32_t height, const std::vector<Colour>& colours) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  putBigEndian(header, width, 4);
  putBigEndian(header, height, 4);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, no interlace
  putChunk(png, "IHDR", header);
  std::string animation;
  putBigEndian(animation, static_cast<std::uint32_t>(colours.size()), 4);
  putBigEndian(animation, 0, 4);  // plays: for ever
  putChunk(png, "acTL", animation);
  std::uint32_t sequence = 0;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    std::string control;
    for (std::uint32_t v : {sequence++, width, height, 0u, 0u}) putBigEndian(control, v, 4);
    putBigEndian(control, 60, 2);           // delay numerator
    putBigEndian(control, 1000, 2);         // delay denominator
    control += std::string("\x00\x00", 2);  // dispose none, blend source
    putChunk(png, "fcTL", control);
    const std::string data = solidFrame(width, height, colours[i]);
    if (i == 0) {
      putChunk(png, "IDAT", data);
    } else {
      std::string frame;
      putBigEndian(frame, sequence++, 4);
      putChunk(png, "fdAT", frame + data);
    }
  }
  putChunk(png, "IEND", "");
  return png;
}

std::size_t pixelsOf(const lumivane::image::Rgba& image, const Colour& c) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    if (image.pixels[i] == c[0] && image.pixels[i + 1] == c[1] && image.pixels[i + 2] == c[2]) ++n;
  }
  return n;
}

// The browser advances an animated image's frames on its own real clock;
// under the stepped clock it shows the first frame only, as an element and
// as a CSS background, so runs still give the same bytes (before, every run
// after the approved one differed in most frames).
TEST_F(SteppedClock, AnAnimatedImageShowsItsFirstFrameInEveryRun) {
  toolstest::ScopedTmpdir privateTmp(tmp());
  constexpr std::uint32_t kWidth = 160, kHeight = 24;
  const Colour first{0, 200, 0}, second{200, 0, 200};
  const Game game(root(), "animated", "animated.html", [&](const std::string& g) {
    toolstest::writeFile(g + "/spinner.png", animatedPNG(kWidth, kHeight, {first, second}));
    std::string page = toolstest::readFile(g + "/index.html");
    page.insert(page.find("<div id=\"banner\">"),
                "<img src=\"spinner.png\" alt=\"\">"
                "<div style=\"width:160px;height:24px;background:url(spinner.png)\"></div>\n");
    toolstest::writeFile(g + "/animated.html", page);
  });
  const std::string baseline = root() + "/baseline";
  const OrderOutcome approved = run("first", game.work(), {"--baseline", baseline, "--update-baseline"});
  ASSERT_EQ(approved.verdict, "passed") << approved.error << differences(approved);
  std::optional<OrderOutcome> again;
  {
    const Load load;
    again = run("second", game.work(), {"--baseline", baseline});
  }
  EXPECT_EQ(again->verdict, "passed") << again->error << differences(*again);

  const auto firstFrames = frames("first", approved);
  const auto secondFrames = frames("second", *again);
  ASSERT_EQ(firstFrames.size(), kEvents + 2);
  ASSERT_EQ(secondFrames.size(), firstFrames.size());
  for (const auto& [name, bytes] : firstFrames) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(secondFrames.contains(name));
    EXPECT_TRUE(secondFrames.at(name) == bytes);
    const auto image = lumivane::image::decodePNG(bytes);
    ASSERT_TRUE(image.has_value()) << image.error().text();
    EXPECT_GE(pixelsOf(*image, first), 2 * kWidth * kHeight) << "both show the first frame";
    EXPECT_EQ(pixelsOf(*image, second), 0u);
  }
}

// A game that draws with Math.random (win sparkles) approved once: the same
// round packed with another budget and a rebuild that nobody can see both
// match that approval, since the draws follow the round, not the order's
// bytes; a build that draws one number more moves every sparkle and fails.
TEST_F(SteppedClock, AGameThatDrawsMatchesItsApprovalAcrossRebuildsAndRepacking) {
  toolstest::ScopedTmpdir privateTmp(tmp());
  const std::string baseline = root() + "/baseline";
  const Game approved(root(), "draws", "sparkles.html");
  const OrderOutcome first = run("approve", approved.work(), {"--baseline", baseline, "--update-baseline"});
  ASSERT_EQ(first.verdict, "passed") << first.error << differences(first);
  auto seedOf = [&](const std::string& report, const OrderOutcome& o) {
    auto record = json::parseValueTree(toolstest::readFile(order(report, o) + "/run.json"));
    return record ? view::text(*record, "clockSeed") : std::string();
  };
  const std::string seed = seedOf("approve", first);
  EXPECT_EQ(seed.size(), 64u);

  struct Case {
    const char* name;
    std::function<void(const std::string&)> edit;
    std::int64_t timeoutMs;
    bool matches;
  };
  const Case cases[] = {
      {"repacked with another budget", {}, 45000, true},
      {"rebuilt with a changed comment",
       [](const std::string& g) { std::ofstream(g + "/sparkles.js", std::ios::app) << "// rebuilt\n"; }, 60000, true},
      {"rebuilt to draw one number more",
       [](const std::string& g) {
         std::string script = toolstest::readFile(g + "/sparkles.js");
         script.insert(script.find("'use strict';") + 13, "\n  Math.random();");
         toolstest::writeFile(g + "/sparkles.js", script);
       },
       60000, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "draws-" + std::to_string(++n);
    const Game game(root(), name, "sparkles.html", c.edit, c.timeoutMs);
    ASSERT_NE(toolstest::readFile(game.work()), toolstest::readFile(approved.work())) << "another order's bytes";
    const OrderOutcome o = run(name, game.work(), {"--baseline", baseline});
    EXPECT_EQ(seedOf(name, o), seed) << "the same round on the same profile";
    if (c.matches) {
      EXPECT_EQ(o.verdict, "passed") << o.error << differences(o);
    } else {
      EXPECT_EQ(o.verdict, "failed");
      EXPECT_THAT(o.failing, Contains("visual.baseline"));
      EXPECT_THAT(o.failing, Not(Contains("binding.run")));
    }
  }
}

// An edit that writes `page`: the fixture's entry page with
// tests/fixtures/clock-cases/`snippet` before </body>.
std::function<void(const std::string&)> withClockCase(const std::string& snippet, const std::string& page) {
  return toolstest::pageWith(
      page, toolstest::readFile(std::string(LUMIVANE_SOURCE_DIR) + "/tests/fixtures/clock-cases/" + snippet));
}

// The first string in `v` that begins with `prefix`, without it.
std::optional<std::string> findText(const json::Value& v, const std::string& prefix) {
  if (const auto* s = std::get_if<std::string>(&v.v); s != nullptr && s->starts_with(prefix)) {
    return s->substr(prefix.size());
  }
  if (const auto* a = std::get_if<json::Value::Array>(&v.v)) {
    for (const auto& e : *a) {
      if (auto found = findText(e, prefix)) return found;
    }
  }
  if (const auto* o = std::get_if<json::Value::Object>(&v.v)) {
    for (const auto& [key, e] : *o) {
      if (auto found = findText(e, prefix)) return found;
    }
  }
  return std::nullopt;
}

// What a clock-cases page reported: the object of its console warning
// "clock-case {...}" in the order's result, or null.
json::Value reported(const std::string& orderDir) {
  auto result = json::parseValueTree(toolstest::readFile(orderDir + "/result.json"));
  // A warning keeps the page's string argument as its JSON text.
  const auto warning = result ? findText(*result, "\"clock-case ") : std::nullopt;
  const auto unquoted = warning ? json::parseValueTree("\"" + *warning) : platform::Result<json::Value>(nullptr);
  const auto* text = unquoted ? std::get_if<std::string>(&unquoted->v) : nullptr;
  auto values = text != nullptr ? json::parseValueTree(*text) : platform::Result<json::Value>(nullptr);
  return values ? *values : json::Value(nullptr);
}

// Frames of pages whose time the browser keeps apart from the page's
// timers: the same bytes quiet and beside busy loops.
TEST_F(SteppedClock, SvgAnimationsAndAnimationEventsGiveTheSameFramesQuietAndLoaded) {
  toolstest::ScopedTmpdir privateTmp(tmp());
  struct Case {
    std::string name;
    std::string snippet;
    std::vector<std::string> actions;
    // The page reports the page times of its skip and of the transitioncancel
    // it awaits before skipping.
    bool reportsCancel;
  };
  const std::vector<Case> cases = {
      {"smil", "smil.html", {}, false},
      // The time the event came at is on screen, and every event after it
      // moves with it.
      {"transition-skip", "transition-skip.html", {"skip"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Game game(root(), c.name, c.name + ".html", withClockCase(c.snippet, c.name + ".html"), 60000, c.actions);
    const OrderOutcome quiet = run(c.name + "-quiet", game.work());
    ASSERT_EQ(quiet.verdict, "passed") << quiet.error << differences(quiet);
    std::optional<OrderOutcome> loaded;
    {
      const Load load;
      loaded = run(c.name + "-loaded", game.work());
    }
    ASSERT_EQ(loaded->verdict, "passed") << loaded->error << differences(*loaded);
    if (c.reportsCancel) {
      for (const auto& [report, o] : {std::pair{c.name + "-quiet", quiet}, std::pair{c.name + "-loaded", *loaded}}) {
        const json::Value seen = reported(order(report, o));
        EXPECT_NE(view::text(seen, "skipped"), "") << report;
        EXPECT_EQ(view::text(seen, "cancelled"), view::text(seen, "skipped"))
            << report << ": the event reaches the page at the page time of the change";
        EXPECT_EQ(view::text(seen, "timeStamp"), view::text(seen, "skipped")) << report;
      }
    }
    const auto quietFrames = frames(c.name + "-quiet", quiet);
    const auto loadedFrames = frames(c.name + "-loaded", *loaded);
    ASSERT_EQ(quietFrames.size(), kEvents + 2);
    ASSERT_EQ(loadedFrames.size(), quietFrames.size());
    for (const auto& [name, bytes] : quietFrames) {
      ASSERT_TRUE(loadedFrames.contains(name)) << name;
      EXPECT_TRUE(loadedFrames.at(name) == bytes) << name << " differs between the quiet and the loaded run";
    }
  }
}

// What the page reads at page time 120 ms (and its timeout's abort 30 ms
// later), reported by the page as a console warning.
TEST_F(SteppedClock, RealTimeSourcesReadPageTime) {
  toolstest::ScopedTmpdir privateTmp(tmp());
  const Game game(root(), "realtime", "realtime.html", withClockCase("realtime.html", "realtime.html"));
  const OrderOutcome o = run("report", game.work());
  ASSERT_EQ(o.verdict, "passed") << o.error << differences(o);
  const json::Value values = reported(order("report", o));
  ASSERT_FALSE(std::holds_alternative<std::nullptr_t>(values.v))
      << "the page reported nothing: " << toolstest::readFile(order("report", o) + "/result.json");
  // The page's calendar starts at 2026-01-01T00:00:00Z; the document loads
  // while page time stands at 0.
  const std::string epoch = "1767225600000";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"now", "120"},
      {"navigationStart", "0"},
      {"domInteractive", "0"},
      {"domComplete", "0"},
      {"navigationDuration", "0"},
      {"navigationJSON", "0"},
      {"cssStart", "0"},
      {"cssEnd", "0"},
      {"timingStart", epoch},
      {"timingInteractive", epoch},
      {"timingJSON", epoch},
      {"mark", "120"},
      {"observedMark", "120"},
      {"measure", "120"},
      {"format", "00:00:00.120"},
      {"formatToParts", "00:00:00.120"},
      {"toLocale", "00:00:00"},
      {"temporal", "1767225600120"},
      {"lastModified", "01/01/2026 00:00:00"},
      {"file", "1767225600120"},
      {"aborted", "150"},
      {"abortReason", "TimeoutError"},
  };
  for (const auto& [key, value] : expected)
    EXPECT_EQ(view::text(values, key), value) << key << " in " << json::writeValueTree(values);
}

}  // namespace
