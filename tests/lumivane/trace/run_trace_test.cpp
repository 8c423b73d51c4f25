/*
 * Checks the JSON text that a run trace gives for the phases, requests, failures, comparisons,
 * conditions, notes and messages recorded in it. The tests fill a RunTrace through its recording
 * calls, take json(), and mostly parse that text back into a value tree to look at single members.
 * The order of calls matters for times, because browserSpawned() sets the zero that earlier and
 * later records are measured from. The last test records from several threads and takes json()
 * while others are still adding.
 */
#include "lumivane/trace/run_trace.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/json_value.hpp"
#include "platform/utf8.hpp"

namespace {

namespace json = platform::json;
using lumivane::RunTrace;

// Also checks the closing line feed, so the tests that parse a trace cover it too. The checks are
// EXPECT because gtest's ASSERT cannot be used in a function that returns a value; text that does
// not parse yields an empty object instead.
json::Value::Object parse(const RunTrace& trace) {
  const std::string text = trace.json();
  EXPECT_EQ(text.back(), '\n');
  auto v = json::parseValueTree(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::get<json::Value::Object>(v->v) : json::Value::Object{};
}

// The result refers into o, so the parsed object must be kept in a variable for as long as the
// list is used. A member of another kind makes std::get throw, which fails the test.
const json::Value::Array& list(const json::Value::Object& o, const char* member) {
  return std::get<json::Value::Array>(o.at(member).v);
}

// Parsed numbers are held as their literal text, so they are converted here for comparisons by
// size.
double number(const json::Value& v) { return std::stod(std::get<json::Number>(v.v).literal); }

TEST(RunTrace, AnEmptyTraceHasEveryMember) {
  RunTrace trace;
  // Compared as whole text: lists without records are written as [], conditions never given as
  // null, and the members stand in alphabetical order. No member is left out, so a reader need not
  // test for its presence.
  EXPECT_EQ(trace.json(), R"({"comparisons":[],"conditions":null,"failures":[],"frames":[],"framesSkipped":0,)"
                          R"("messages":[],"notes":[],"phases":[],"requests":[],"trace":1})"
                          "\n");
  EXPECT_EQ(trace.lastPhase(), "");
}

TEST(RunTrace, TimesCountFromTheBrowserSpawn) {
  RunTrace trace;
  trace.phase("origin ready");
  trace.request({.by = "origin", .url = "http://127.0.0.1:1/", .method = "GET"});
  // Times are written in milliseconds with one decimal, as "0.0" below shows. Without this pause
  // the two records above could fall so close to the spawn that they round to zero instead of
  // being negative.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  trace.browserSpawned();
  trace.phase("browser first reply");
  EXPECT_EQ(trace.lastPhase(), "browser first reply");

  const auto t = parse(trace);
  const auto& phases = list(t, "phases");
  // Two phase() calls give three entries because browserSpawned() adds a phase of its own. The
  // assertion also guards the indexing below.
  ASSERT_EQ(phases.size(), 3u);
  const char* names[] = {"origin ready", "browser spawned", "browser first reply"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::get<json::Value::Object>(phases[i].v).at("name"), json::Value(names[i]));
  }
  // Earlier records keep negative times; the spawn is zero.
  EXPECT_LT(number(std::get<json::Value::Object>(phases[0].v).at("atMs")), 0);
  EXPECT_EQ(std::get<json::Value::Object>(phases[1].v).at("atMs"), json::Value(json::Number{"0.0"}));
  // Zero is allowed here, since this phase may follow the spawn within the same tenth of a
  // millisecond.
  EXPECT_GE(number(std::get<json::Value::Object>(phases[2].v).at("atMs")), 0);
  EXPECT_LT(number(std::get<json::Value::Object>(list(t, "requests")[0].v).at("atMs")), 0);
}

TEST(RunTrace, FailureAndEmbeddedValues) {
  RunTrace trace;
  trace.failed("adapter ready", "run budget 10000 ms", "context deadline exceeded");
  trace.failed("final phase", "final phase 5000 ms", "later error");  // both stand, in order
  // saved and presented arrive as JSON text and are embedded as values, not as quoted strings:
  // "20" becomes the number 20 and "{\"a\":[1]}" an object. Empty text becomes null.
  struct Case {
    std::string saved, presented;
    json::Value wantSaved, wantPresented;
  };
  const Case cases[] = {
      {"20", "{\"a\":[1]}", json::Number{"20"}, json::Value::Object{{"a", json::Value::Array{json::Number{"1"}}}}},
      {"", "true", nullptr, true},
      {"\"x\"", "", "x", nullptr},
      {"{\"cut", "[", "{\"cut", "["},  // no longer JSON (clipped, say): kept as text
  };
  EXPECT_EQ(
      parse(trace).at("failures"),
      (json::Value(json::Value::Array{
          json::Value::Object{
              {"phase", "adapter ready"}, {"budget", "run budget 10000 ms"}, {"error", "context deadline exceeded"}},
          json::Value::Object{
              {"phase", "final phase"}, {"budget", "final phase 5000 ms"}, {"error", "later error"}}})));

  RunTrace values;
  // Recorded in the order of the cases, so comparison i in the trace belongs to cases[i].
  for (const auto& c : cases) values.comparison({.match = false, .saved = c.saved, .presented = c.presented});
  const auto t = parse(values);
  const auto& comparisons = list(t, "comparisons");
  ASSERT_EQ(comparisons.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = std::get<json::Value::Object>(comparisons[i].v);
    EXPECT_EQ(c.at("saved"), cases[i].wantSaved) << i;
    EXPECT_EQ(c.at("presented"), cases[i].wantPresented) << i;
  }
}

TEST(RunTrace, ConditionsWithTheFrameRateAndUnknownValuesAsNull) {
  RunTrace trace;
  // The frame rate is not given but derived: 120 frames in 4000 ms make 30.0 per second. The other
  // values show the rounding, with CPU time in whole milliseconds, so 2345.6 becomes 2346, and
  // loads with two decimals, so 1.5 becomes 1.50.
  trace.conditions({.frames = 120, .frameMs = 4000, .browserCpuMs = 2345.6, .loadStart = 1.5, .loadEnd = 17.25});
  EXPECT_EQ(parse(trace).at("conditions"), (json::Value(json::Value::Object{{"frames", json::Value(120)},
                                                                            {"frameMs", json::Number{"4000.0"}},
                                                                            {"framesPerSecond", json::Number{"30.0"}},
                                                                            {"browserCpuMs", json::Number{"2346"}},
                                                                            {"loadStart", json::Number{"1.50"}},
                                                                            {"loadEnd", json::Number{"17.25"}}})));
  // A second call replaces the earlier conditions entirely; the old frames or loadEnd must not
  // show through. With no frames and no duration there is no rate to derive, so that is null too.
  trace.conditions({.loadStart = 0.5});             // the counter could not be read
  const json::Value::Object parsed = parse(trace);  // kept: `c` refers into it
  const auto& c = std::get<json::Value::Object>(parsed.at("conditions").v);
  for (const char* unknown : {"frames", "frameMs", "framesPerSecond", "browserCpuMs", "loadEnd"}) {
    EXPECT_EQ(c.at(unknown), json::Value(nullptr)) << unknown;
  }
  EXPECT_EQ(c.at("loadStart"), json::Value(json::Number{"0.50"}));
}

TEST(RunTrace, TextsAreValidUtf8AndClipped) {
  RunTrace trace;
  // Must stay longer than kTraceTextBytes, or the size checks below would no longer show any
  // clipping. Being plain ASCII, it can be cut at exactly that many bytes without splitting a
  // character.
  const std::string longText(3000, 'a');
  // The bytes 0xff and 0xfe never occur in valid UTF-8. The pair is expected back as a single
  // question mark, not one for each byte.
  const std::string invalid = "bad \xff\xfe byte";
  trace.note({.kind = "console error", .text = longText, .url = invalid, .line = 7});
  trace.message({.text = invalid, .verdict = "refused", .problem = longText});
  trace.request({.url = longText});
  trace.failed("navigated", "", longText);
  const std::string text = trace.json();
  EXPECT_TRUE(platform::utf8::valid(text));
  const auto t = parse(trace);
  const auto& note = std::get<json::Value::Object>(list(t, "notes")[0].v);
  EXPECT_EQ(std::get<std::string>(note.at("text").v).size(), lumivane::kTraceTextBytes);
  EXPECT_EQ(note.at("url"), json::Value("bad ? byte"));
  EXPECT_EQ(note.at("line"), json::Value(7));
  const auto& message = std::get<json::Value::Object>(list(t, "messages")[0].v);
  EXPECT_EQ(message.at("text"), json::Value("bad ? byte"));
  EXPECT_EQ(std::get<std::string>(message.at("problem").v).size(), lumivane::kTraceTextBytes);
  EXPECT_EQ(std::get<std::string>(std::get<json::Value::Object>(list(t, "requests")[0].v).at("url").v).size(),
            lumivane::kTraceTextBytes);
  const auto& failure = std::get<json::Value::Object>(list(t, "failures")[0].v);
  EXPECT_EQ(std::get<std::string>(failure.at("error").v).size(), lumivane::kTraceTextBytes);
}

// The origin's connection threads record while the observation thread does.
TEST(RunTrace, RecordsFromSeveralThreads) {
  RunTrace trace;
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The thread number is captured by value because the loop goes on changing i while the threads
    // run.
    threads.emplace_back([&trace, i] {
      for (int k = 0; k < kEach; ++k) {
        trace.request({.by = "origin", .url = std::to_string(i), .status = 200});
        // Thread 0 sets the zero of time after its 101st request, while the others may still be
        // recording.
        if (i == 0 && k == kEach / 2) trace.browserSpawned();
        // Each thread takes the text four times, at k = 0, 50, 100 and 150, so that writing it out
        // overlaps with recording. The result is dropped, as only the overlap matters.
        if (k % 50 == 0) (void)trace.json();
      }
    });
  }
  for (auto& t : threads) t.join();
  const auto t = parse(trace);
  // 4 threads with 200 requests each must leave 800 entries; a lost record would show here.
  EXPECT_EQ(list(t, "requests").size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
