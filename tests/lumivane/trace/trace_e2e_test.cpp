// A traced observation of the fixture game in the real browser: what the
// trace holds for a passing run, a wrong event, refused requests and runs
// that end early, and that the result is what it is without a trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"
#include "lumivane/run/observe_run.hpp"
#include "platform/json_value.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::IsOk;

namespace {

namespace json = platform::json;
using e2e::RoundSpec;
using e2e::Sandbox;
using Record = json::Value::Object;

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string text(const Record& r, const char* member) {
  const auto* s = std::get_if<std::string>(&r.at(member).v);
  return s != nullptr ? *s : std::string();
}
std::int64_t integer(const Record& r, const char* member) {
  const auto* n = std::get_if<json::Number>(&r.at(member).v);
  return n != nullptr ? std::stoll(n->literal) : -1;
}

// The trace as its reader sees it: parsed from its JSON text.
struct Traced {
  Record all;
  std::vector<Record> operator[](const char* member) const {
    std::vector<Record> out;
    for (const auto& v : std::get<json::Value::Array>(all.at(member).v)) out.push_back(std::get<Record>(v.v));
    return out;
  }
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& p : (*this)["phases"]) out.push_back(text(p, "name"));
    return out;
  }
  // The first limit or error that ended something; later ones follow it in the list.
  std::optional<Record> failure() const {
    const auto all = (*this)["failures"];
    return all.empty() ? std::nullopt : std::optional<Record>(all.front());
  }
};

class TraceE2E : public ::testing::Test {
 protected:
  platform::Result<lumivane::BrowserResult> observe(const lumivane::Work& w, lumivane::RunTrace* trace) {
    auto ctx = platform::Context::background().withTimeout(std::chrono::seconds(135));
    return lumivane::Observe(ctx, e2e::kBrowser, box.frontend(), box.output(), w, nullptr, trace);
  }
  Traced traced(const lumivane::RunTrace& trace) {
    auto v = json::parseValueTree(trace.json());
    EXPECT_TRUE(v.has_value());
    return Traced{v ? std::get<Record>(v->v) : Record{}};
  }

  Sandbox box;
};

bool hasRecord(const std::vector<Record>& records, const std::function<bool(const Record&)>& want) {
  return std::any_of(records.begin(), records.end(), want);
}

TEST_F(TraceE2E, APassingRunHasEveryPhaseRequestMessageAndComparison) {
  RoundSpec round;
  round.actions = {"replay", "wait:complete"};
  const auto w = box.work(round);
  lumivane::RunTrace trace;
  auto r = observe(w, &trace);
  ASSERT_THAT(r, IsOk());
  ASSERT_TRUE(r->errors.empty()) << r->errors.front();
  const Traced t = traced(trace);

  EXPECT_EQ(t.phases(), (std::vector<std::string>{"origin ready", "browser spawned", "browser first reply",
                                                  "page configured", "navigated", "adapter ready", "round complete",
                                                  "settled", "final phase", "finished"}));
  EXPECT_FALSE(t.failure());
  // How the page ran: the counter in its own world saw the page render, the
  // browser's group used CPU, and the load was read at both ends.
  const auto& conditions = std::get<Record>(t.all.at("conditions").v);
  EXPECT_GT(integer(conditions, "frames"), 0) << trace.json();
  for (const char* measured : {"framesPerSecond", "browserCpuMs", "loadStart", "loadEnd"}) {
    EXPECT_TRUE(std::holds_alternative<json::Number>(conditions.at(measured).v)) << measured << " " << trace.json();
  }

  // Every listed file the page asked for, served whole, and the replay.
  const auto requests = t["requests"];
  for (const char* name : {"index.html", "game.js", "game.css"}) {
    const auto size = static_cast<std::int64_t>(readFile(box.frontend() + "/" + name).size());
    EXPECT_TRUE(hasRecord(requests, [&](const Record& q) {
      return text(q, "by") == "origin" && text(q, "url").find(std::string("/") + name) != std::string::npos &&
             text(q, "decision") == "served" && integer(q, "status") == 200 && integer(q, "bytes") == size;
    })) << name;
    EXPECT_TRUE(hasRecord(requests, [&](const Record& q) {
      return text(q, "by") == "filter" && text(q, "url").find(name) != std::string::npos &&
             text(q, "decision") == "allowed";
    })) << name;
  }
  EXPECT_TRUE(hasRecord(requests, [](const Record& q) {
    return text(q, "by") == "origin" && text(q, "url").find("/replay/") != std::string::npos &&
           integer(q, "status") == 200 && integer(q, "bytes") > 0;
  }));
  EXPECT_FALSE(hasRecord(requests, [](const Record& q) { return text(q, "decision") == "refused"; })) << trace.json();

  // ready, round-start, a start and a completion per event, round-end.
  const auto messages = t["messages"];
  EXPECT_EQ(messages.size(), 2 + 2 * round.events + 1);
  for (const auto& m : messages) {
    EXPECT_EQ(text(m, "verdict"), "accepted") << text(m, "text");
    EXPECT_EQ(text(m, "problem"), "");
  }
  const auto comparisons = t["comparisons"];
  EXPECT_EQ(comparisons.size(), 2 * round.events);
  for (const auto& c : comparisons) EXPECT_EQ(c.at("match"), json::Value(true));
  box.expectNothingLeft();
}

// The trace only watches: the result of the same order is the same with it,
// but for the screenshot's pixels, which the page's animation may move.
TEST_F(TraceE2E, TheResultIsTheSameWithATrace) {
  RoundSpec round;
  round.actions = {"replay", "wait:complete"};
  const auto w = box.work(round);
  auto plain = observe(w, nullptr);
  lumivane::RunTrace trace;
  auto watched = observe(w, &trace);
  ASSERT_THAT(plain, IsOk());
  ASSERT_THAT(watched, IsOk());
  plain->screenshot = watched->screenshot = {};
  EXPECT_EQ(lumivane::printResult(*watched), lumivane::printResult(*plain));
  box.expectNothingLeft();
}

TEST_F(TraceE2E, AWrongEventIsNamedWithItsPathAndBothValues) {
  RoundSpec round;
  round.entry = "wrong-event.html";
  lumivane::RunTrace trace;
  auto r = observe(box.work(round), &trace);
  ASSERT_THAT(r, IsOk());
  const Traced t = traced(trace);
  const auto comparisons = t["comparisons"];
  // Event 1 carries one member more than saved.
  EXPECT_TRUE(hasRecord(comparisons, [](const Record& c) {
    return integer(c, "index") == 1 && text(c, "type") == "reveal" && c.at("match") == json::Value(false) &&
           text(c, "path") == "/fixtureChanged" && c.at("saved") == json::Value(nullptr) &&
           c.at("presented") == json::Value(true);
  })) << trace.json();
  EXPECT_TRUE(hasRecord(t["messages"], [](const Record& m) {
    return text(m, "verdict") == "refused" && text(m, "problem") == "started event differs from saved replay";
  }));
  EXPECT_TRUE(hasRecord(t["notes"], [](const Record& n) {
    return text(n, "kind") == "problem" && text(n, "text") == "started event differs from saved replay";
  }));
  // The drive ended on the game's errors, not on a budget.
  auto failure = t.failure();
  ASSERT_TRUE(failure);
  EXPECT_EQ(text(*failure, "phase"), "adapter ready");
  EXPECT_EQ(text(*failure, "budget"), "");
  EXPECT_EQ(text(*failure, "error"), "game execution reported errors");
  box.expectNothingLeft();
}

TEST_F(TraceE2E, RefusedRequestsAndPageMessagesCarryReasonsAndPlaces) {
  // A page that fetches another origin, posts to its own, and asks for a
  // file nobody listed; and a stylesheet changed after packing.
  std::string page = readFile(box.frontend() + "/outside-request.html");
  page.replace(page.find("<body>"), 6, "<body><img src=\"unlisted.png\" alt=\"\">");
  std::ofstream(box.frontend() + "/refusals.html", std::ios::binary) << page;
  RoundSpec round;
  round.entry = "refusals.html";
  const auto w = box.work(round);
  std::ofstream(box.frontend() + "/game.css", std::ios::binary | std::ios::app) << "/* changed */\n";
  lumivane::RunTrace trace;
  auto r = observe(w, &trace);
  ASSERT_THAT(r, IsOk());
  const Traced t = traced(trace);
  const auto requests = t["requests"];
  struct Want {
    const char* by;
    const char* urlEnd;
    const char* method;
    const char* reason;
    std::int64_t status;
  };
  const Want wants[] = {
      {"filter", "/fixture-post", "POST", "method refused", 0},
      {"origin", "/unlisted.png", "GET", "not listed", 404},
      {"origin", "/game.css", "GET", "size changed", 409},
  };
  for (const auto& want : wants) {
    EXPECT_TRUE(hasRecord(requests,
                          [&](const Record& q) {
                            return text(q, "by") == want.by && text(q, "url").ends_with(want.urlEnd) &&
                                   text(q, "method") == want.method && text(q, "decision") == "refused" &&
                                   text(q, "reason") == want.reason && integer(q, "status") == want.status;
                          }))
        << want.reason << " in " << trace.json();
  }
  // The other origin is stopped by the page's policy before the filter
  // sees it; the browser's report names it.
  EXPECT_TRUE(hasRecord(t["notes"], [](const Record& n) {
    return (text(n, "kind") == "browser log" || text(n, "kind") == "policy violation") &&
           (text(n, "text") + text(n, "url")).find("example.invalid") != std::string::npos;
  })) << trace.json();
  box.expectNothingLeft();
}

TEST_F(TraceE2E, ConsoleMessagesCarryTheirSourcePlace) {
  RoundSpec round;
  round.entry = "console-error.html";
  lumivane::RunTrace trace;
  auto r = observe(box.work(round), &trace);
  ASSERT_THAT(r, IsOk());
  const auto notes = traced(trace)["notes"];
  for (const char* kind : {"console error", "console warning"}) {
    EXPECT_TRUE(hasRecord(notes,
                          [&](const Record& n) {
                            return text(n, "kind") == kind &&
                                   text(n, "text").find("fixture: deliberate") != std::string::npos &&
                                   text(n, "url").ends_with("/game.js") && integer(n, "line") > 0;
                          }))
        << kind << " in " << trace.json();
  }
  box.expectNothingLeft();
}

// Runs that end early: the failure names the last phase reached and the
// budget that ended, and the screenshot is there to look at.
TEST_F(TraceE2E, ARunThatEndsEarlyNamesThePhaseAndTheBudget) {
  struct Case {
    const char* name;
    RoundSpec round;
    bool observeFails;
    std::vector<std::string> phases;  // one of these
    std::string budget;
    std::vector<std::string> errors;  // one of these
  };
  RoundSpec noAdapter;
  noAdapter.entry = "no-adapter.html";
  noAdapter.timeoutMs = 4000;
  RoundSpec tooWide;
  tooWide.width = 4097;
  tooWide.height = 600;
  const Case cases[] = {
      // The budget covers the browser's start-up too, so it may end before
      // navigation on a slow machine; the drive then fails on the budget.
      {"the budget ends while waiting for the adapter",
       noAdapter,
       false,
       {"navigated", "page configured", "browser first reply"},
       "run budget 4000 ms",
       {"no supported game adapter became ready", "context deadline exceeded"}},
      {"Observe fails once the page exists",
       tooWide,
       true,
       {"browser first reply"},
       "",
       {"browser viewport exceeds 4096 pixels"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((box.output() + "/screenshot.png").c_str());
    lumivane::RunTrace trace;
    auto r = observe(box.work(c.round), &trace);
    EXPECT_EQ(r.has_value(), !c.observeFails);
    const auto failure = traced(trace).failure();
    ASSERT_TRUE(failure) << trace.json();
    const std::string phase = text(*failure, "phase");
    const std::string error = text(*failure, "error");
    EXPECT_NE(std::find(c.phases.begin(), c.phases.end(), phase), c.phases.end()) << phase;
    EXPECT_EQ(text(*failure, "budget"), c.budget);
    EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), error), c.errors.end()) << error;
    EXPECT_EQ(readFile(box.output() + "/screenshot.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    box.expectNothingLeft();
  }
}

}  // namespace
