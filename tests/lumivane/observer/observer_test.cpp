/*
 * Drives an observer through the text messages of a game adapter and checks what it records.
 * newObserver takes the saved events out of the book's bytes, then receive handles one message at
 * a time, compares it with the expected position and either moves the round on or adds a problem
 * to result.errors. The accepted order is ready, round-start, a start and a completion for each
 * saved event, then round-end, with controls started inside events. Small builders write the
 * messages and feed sends them. The last tests attach a RunTrace and check that it records without
 * changing the outcome.
 */
#include "lumivane/observer/observer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/json_value.hpp"
#include "platform/utf8.hpp"
#include "support/observer_state.hpp"
#include "support/result_matchers.hpp"

using resultmatchers::FailsWith;
using resultmatchers::IsOk;

namespace {

namespace json = platform::json;
using lumivane::clipText;
using lumivane::hook;
using lumivane::newObserver;
using lumivane::observer;
using lumivane::Work;
using lumivane::testing::observerState;

// These numbers have other spellings, so tests can send 25e-1 for 2.5 or 0 for -0 and expect a
// match by value.
const std::string kSaved0 = R"({"type":"reveal","board":[1,2.5,{"x":-0}]})";
const std::string kSaved1 = R"({ "type" : "win", "amountX100" : "150" })";
const std::string kActionDetail = "Game adapter completed the requested control.";

// A round of two events; the observer does not check the scenario, so the
// summaries carry placeholder digests.
Work twoEventWork() {
  Work w;
  w.scenario.schema = 1;
  w.scenario.profile.name = "desktop";
  w.scenario.profile.width = 1280;
  w.scenario.profile.height = 720;
  w.scenario.profile.currency = "EUR";
  w.scenario.profile.language = "en";
  w.scenario.profile.actions = std::vector<std::string>{"skip", "turbo"};
  w.scenario.events =
      std::vector<releaseqa::Event>{{0, "reveal", std::string(64, 'a')}, {1, "win", std::string(64, 'b')}};
  // The separator between the two events holds a line break and blanks, which must not end up in
  // either saved text.
  w.book.bytes = R"({"id":7,"payoutMultiplier":150,"events":[)" + kSaved0 + ",\n  " + kSaved1 + "]}";
  return w;
}

// A failed expectation is reported but doesn't stop the test, since ASSERT macros can't be used in
// a function that returns a value. The caller then gets a default observer to go on with.
observer make(const Work& w = twoEventWork()) {
  auto o = newObserver(w);
  EXPECT_TRUE(o.has_value());
  return o ? std::move(*o) : observer{};
}

// Sets version 1, without which a message is refused, so the builders name just the fields they
// need and the rest keep hook's defaults. Tests for a wrong version or broken fields write raw
// text instead.
std::string message(hook h) {
  h.version = 1;
  return json::writeRecord(h, json::AbsentList::Null);
}
std::string ready(std::string id = "fixture-adapter") { return message({.type = "ready", .id = std::move(id)}); }
std::string roundStart() { return message({.type = "round-start"}); }
std::string eventMsg(std::string type, std::int64_t index, std::string eventType, std::string eventJSON) {
  return message(
      {.type = std::move(type), .index = index, .eventType = std::move(eventType), .eventJSON = std::move(eventJSON)});
}
std::string eventStart(std::int64_t i, std::string t, std::string e) {
  return eventMsg("event-start", i, std::move(t), std::move(e));
}
std::string eventDone(std::int64_t i, std::string t, std::string e) {
  return eventMsg("event", i, std::move(t), std::move(e));
}
// Currency and language differ from the EUR and en of twoEventWork, so a test can tell whether the
// result took the values sent at the round's end.
std::string roundEnd(std::string payout = "150") {
  return message({.type = "round-end", .displayedPayoutX100 = std::move(payout), .currency = "USD", .language = "de"});
}
std::string control(std::string type, std::string name) {
  return message({.type = std::move(type), .name = std::move(name)});
}
std::string adapterError(std::string text) { return message({.type = "adapter-error", .message = std::move(text)}); }

// Sends on even after a refusal: the problem goes into o.result.errors and the next message is
// still handled.
void feed(observer& o, const std::vector<std::string>& messages) {
  for (const auto& m : messages) o.receive(m);
}

TEST(NewObserver, InitialisesTheResult) {
  const Work w = twoEventWork();
  observer o = make(w);
  EXPECT_EQ(o.scenario, w.scenario);
  ASSERT_EQ(o.events.size(), 2u);
  EXPECT_EQ(o.events[0], kSaved0);
  EXPECT_EQ(o.events[1], kSaved1);  // exact bytes, inner whitespace kept
  EXPECT_FALSE(o.ready);
  EXPECT_FALSE(o.pendingEvent);
  EXPECT_TRUE(o.actionsStarted.empty());
  EXPECT_TRUE(o.actionsPending.empty());

  auto profile = w.scenario.profile;
  // The result starts with no actions although the scenario's profile lists two; the rest of the
  // profile is carried over.
  profile.actions = std::vector<std::string>{};
  EXPECT_EQ(o.result.profile, profile);
  // Present and empty, not absent: the canonical form tells them apart.
  EXPECT_NE(json::writeRecord(o.result.profile, json::AbsentList::Null).find(R"("actions":[])"), std::string::npos);
  EXPECT_EQ(o.result.displayedPayoutX100, "0");
  // Pins the whole record with its key order and starting values. The viewport is 0 by 0 here, not
  // the profile's 1280 by 720.
  EXPECT_EQ(json::writeRecord(o.result, json::AbsentList::Null),
            R"({"runtime":"","adapter":"","profile":{"name":"desktop","width":1280,"height":720,"currency":"EUR",)"
            R"("language":"en","reducedMotion":false,"actions":[]},"events":[],"completed":false,)"
            R"("displayedPayoutX100":"0","lifecycle":{"roundStarts":0,"roundEnds":0,"active":false},"actions":[],)"
            R"("errors":[],"warnings":[],"deniedRequests":0,"replayRequests":0,"viewportWidth":0,"viewportHeight":0,)"
            R"("reducedMotion":false,"screenshot":{"path":"","bytes":0,"sha256":""}})");
}

TEST(NewObserver, ReadsTheBookLeniently) {
  struct Case {
    const char* name;
    std::string book;
    bool ok;
    std::vector<std::string> events;
  };
  // The events key matches in another case too, and a missing or null list means no events. A list
  // of another kind, a book that is not an object and text after the book are errors. Elements
  // need not be objects and are kept as their own JSON text, so null becomes the string "null".
  const Case cases[] = {
      {"key in another case", R"({"EVENTS":[{"a":1}],"other":{"deep":[1,2]}})", true, {R"({"a":1})"}},
      {"unknown keys of any kind", R"({"x":"y","events":[1,"two",[3]],"z":null})", true, {"1", R"("two")", "[3]"}},
      {"no events key", R"({"id":1})", true, {}},
      {"events null", R"({"events":null})", true, {}},
      {"null element keeps its value", R"({"events":[null,{}]})", true, {"null", "{}"}},
      {"events a number", R"({"events":5})", false, {}},
      {"events an object", R"({"events":{"0":{}}})", false, {}},
      {"not JSON", "events", false, {}},
      {"empty", "", false, {}},
      {"an array", "[{}]", false, {}},
      {"null", "null", false, {}},
      {"trailing data", R"({"events":[]} x)", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Work w = twoEventWork();
    w.book.bytes = c.book;
    auto o = newObserver(w);
    if (c.ok) {
      ASSERT_THAT(o, IsOk());
      EXPECT_EQ(o->events, c.events);
    } else {
      EXPECT_THAT(o, FailsWith(lumivane::ErrInvalid));
    }
  }
}

TEST(Observer, AcceptsAWholeRound) {
  observer o = make();
  // The first start spells the saved event otherwise, with members swapped, 1.0 for 1 and 0 for
  // -0, and still matches. The turbo acknowledgment comes after its event completed, which is
  // allowed because a started control stays pending.
  feed(o, {ready(), roundStart(), eventStart(0, "reveal", R"({"board":[1.0,25e-1,{"x":0}],"type":"reveal"})"),
           control("action-start", "skip"), control("action", "skip"), eventDone(0, "reveal", kSaved0),
           eventStart(1, "win", kSaved1), control("action-start", "turbo"), eventDone(1, "win", kSaved1),
           control("action", "turbo"), roundEnd("150")});
  // The streamed front() is evaluated just when the check fails, so it is not called on an empty
  // list.
  EXPECT_TRUE(o.result.errors.empty()) << o.result.errors.front();
  EXPECT_TRUE(o.result.completed);
  EXPECT_EQ(o.result.adapter, "fixture-adapter");
  EXPECT_EQ(o.result.lifecycle, (lumivane::Lifecycle{1, 1, false}));
  // The digests are placeholders, so equality shows that they come from the scenario's summaries
  // and aren't computed from the messages.
  EXPECT_EQ(o.result.events, *o.scenario.events);
  EXPECT_EQ(o.result.actions,
            (std::vector<lumivane::Action>{{"skip", "pass", kActionDetail}, {"turbo", "pass", kActionDetail}}));
  EXPECT_EQ(o.result.displayedPayoutX100, "150");
  EXPECT_EQ(o.result.profile.currency, "USD");
  EXPECT_EQ(o.result.profile.language, "de");
  EXPECT_FALSE(o.pendingEvent);
}

// Every message type in every state: accepted, or refused with its exact
// problem and the state left as it was.
TEST(Observer, StateMachine) {
  // The values index stateNames and reach, so the three must keep the same order. StateCount is
  // the loop bound and no state of its own.
  enum State { Waiting, Ready, Between, InProgress, ControlPending, AfterLast, Ended, StateCount };
  const char* stateNames[] = {"waiting", "ready", "between", "in progress", "control pending", "after last", "ended"};
  // Messages that bring a new observer into the state with the same index. They must cause no
  // problem, or the cases for that state stop before the message under test.
  const std::vector<std::vector<std::string>> reach = {
      {},
      {ready()},
      {ready(), roundStart()},
      {ready(), roundStart(), eventStart(0, "reveal", kSaved0)},
      {ready(), roundStart(), eventStart(0, "reveal", kSaved0), control("action-start", "skip")},
      {ready(), roundStart(), eventStart(0, "reveal", kSaved0), eventDone(0, "reveal", kSaved0),
       eventStart(1, "win", kSaved1), eventDone(1, "win", kSaved1)},
      {ready(), roundStart(), eventStart(0, "reveal", kSaved0), eventDone(0, "reveal", kSaved0),
       eventStart(1, "win", kSaved1), eventDone(1, "win", kSaved1), roundEnd()},
  };
  // The expected event for wherever the round stands.
  auto expected = [](const observer& o, const std::string& type) {
    // The count of completed events is the next index expected. Once both are done there is no
    // event left, so index 2 goes out with the last event's content and must be refused.
    const std::size_t n = o.result.events.size();
    const std::string saved[] = {kSaved0, kSaved1};
    const std::string types[] = {"reveal", "win"};
    return n < 2 ? eventMsg(type, static_cast<std::int64_t>(n), types[n], saved[n]) : eventMsg(type, 2, "win", kSaved1);
  };
  struct Row {
    const char* message;
    std::function<std::string(const observer&)> build;
    std::string refusal;
    std::vector<State> accepting;
  };
  // A completion is accepted with or without a pending control, as the event row shows with
  // InProgress and ControlPending. The type in the last row differs from ready in case alone, and
  // no state accepts it.
  const Row rows[] = {
      {"ready", [](const observer&) { return ready("second"); }, "duplicate or invalid adapter declaration", {Waiting}},
      {"round-start", [](const observer&) { return roundStart(); }, "invalid round start", {Ready}},
      {"event-start",
       [&](const observer& o) { return expected(o, "event-start"); },
       "started event differs from saved replay",
       {Between}},
      {"event",
       [&](const observer& o) { return expected(o, "event"); },
       "completed event differs from saved replay",
       {InProgress, ControlPending}},
      {"round-end",
       [](const observer&) { return roundEnd(); },
       "round ended before all event handlers completed",
       {AfterLast}},
      {"action-start skip",
       [](const observer&) { return control("action-start", "skip"); },
       "control started outside an active event or repeated",
       {InProgress}},
      {"action skip",
       [](const observer&) { return control("action", "skip"); },
       "invalid action acknowledgment",
       {ControlPending}},
      {"unknown type",
       [](const observer&) { return message({.type = "Ready", .id = "x"}); },
       "unknown adapter message",
       {}},
  };
  for (int s = 0; s < StateCount; ++s) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(stateNames[s]) + ", " + row.message);
      // A new observer for each of the 7 by 8 combinations, so one message can't affect the next
      // case.
      observer o = make();
      feed(o, reach[s]);
      ASSERT_TRUE(o.result.errors.empty()) << o.result.errors.front();
      // The snapshot has to leave out the problem list: a refusal adds a problem, yet the state
      // afterwards is expected to equal this one.
      const std::string before = observerState(o);
      o.receive(row.build(o));
      const bool accepts = std::find(row.accepting.begin(), row.accepting.end(), s) != row.accepting.end();
      if (accepts) {
        EXPECT_TRUE(o.result.errors.empty()) << o.result.errors.front();
        // An accepted message must also change something, which catches one that is silently
        // ignored.
        EXPECT_NE(observerState(o), before);
      } else {
        EXPECT_EQ(o.result.errors, std::vector<std::string>{row.refusal});
        EXPECT_EQ(observerState(o), before);
      }
    }
    SCOPED_TRACE(std::string(stateNames[s]) + ", adapter-error");
    observer o = make();
    feed(o, reach[s]);
    const std::string before = observerState(o);
    // An adapter's own error is recorded with a prefix in all seven states, before ready and after
    // the end included, and moves nothing.
    o.receive(adapterError("boom"));
    EXPECT_EQ(o.result.errors, std::vector<std::string>{"adapter: boom"});
    EXPECT_EQ(observerState(o), before);
  }
}

TEST(Observer, RefusedEventLeavesThePositionAndARetryIsAccepted) {
  struct Case {
    const char* name;
    std::int64_t index;
    std::string eventType;
    std::string eventJSON;
  };
  // Each row is a wrong index, type or content for event 0. The type is compared with case and the
  // content by value, so 2.51 and the text "1" differ from 2.5 and 1. The last two rows are
  // refused for their form, although the saved event can still be read in them.
  const Case cases[] = {
      {"index 1 first", 1, "reveal", kSaved0},
      {"negative index", -1, "reveal", kSaved0},
      {"event type in another case", 0, "Reveal", kSaved0},
      {"event type of the next event", 0, "win", kSaved0},
      {"another event", 0, "reveal", kSaved1},
      {"different number", 0, "reveal", R"({"type":"reveal","board":[1,2.51,{"x":0}]})"},
      {"number as text", 0, "reveal", R"({"type":"reveal","board":["1",2.5,{"x":0}]})"},
      {"array reordered", 0, "reveal", R"({"type":"reveal","board":[2.5,1,{"x":0}]})"},
      {"empty event", 0, "reveal", ""},
      {"trailing data", 0, "reveal", kSaved0 + " {}"},
      {"duplicate key", 0, "reveal", R"({"type":"reveal","type":"reveal","board":[1,2.5,{"x":0}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    observer o = make();
    feed(o, {ready(), roundStart(), eventStart(c.index, c.eventType, c.eventJSON)});
    EXPECT_EQ(o.result.errors, std::vector<std::string>{"started event differs from saved replay"});
    EXPECT_FALSE(o.pendingEvent);
    // The refused start left event 0 expected, so a correct one is accepted, here with its numbers
    // spelled differently.
    o.receive(eventStart(0, "reveal", R"({"board":[1e0,2.50,{"x":-0.0}],"type":"reveal"})"));
    EXPECT_TRUE(o.pendingEvent);
    o.receive(eventDone(c.index, c.eventType, c.eventJSON));  // the same fault on completion
    EXPECT_EQ(o.result.errors.back(), "completed event differs from saved replay");
    EXPECT_TRUE(o.result.events.empty());
    // A bad completion neither records the event nor drops it, so the good completion that follows
    // still finds it open.
    EXPECT_TRUE(o.pendingEvent);
    o.receive(eventDone(0, "reveal", kSaved0));
    EXPECT_EQ(o.result.events.size(), 1u);
    EXPECT_EQ(o.result.errors.size(), 2u);
  }
}

// The saved replay and the summaries should agree; where one lacks the
// expected position the event is a mismatch and the round cannot end.
TEST(Observer, PositionMissingFromOneList) {
  Work fewerSummaries = twoEventWork();
  fewerSummaries.scenario.events->pop_back();
  Work noSummaries = twoEventWork();
  noSummaries.scenario.events.reset();
  Work fewerSaved = twoEventWork();
  fewerSaved.book.bytes = "{\"events\":[" + kSaved0 + "]}";
  const std::string started = "started event differs from saved replay";
  const std::string early = "round ended before all event handlers completed";
  struct Case {
    const char* name;
    Work work;
    std::size_t completedEvents;
    std::vector<std::string> errors;
    bool completed;
  };
  // Without a summary at position 1 the second start is refused and one of two saved events is
  // left undone, so the end is refused too. With no summaries, both starts, the completion and the
  // end fail, which makes four problems.
  const Case cases[] = {
      {"fewer summaries", fewerSummaries, 1, {started, early}, false},
      {"no summaries", noSummaries, 0, {started, "completed event differs from saved replay", started, early}, false},
      // The round is judged against the saved replay: once its one event is
      // done the round may end.
      {"fewer saved", fewerSaved, 1, {started}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    observer o = make(c.work);
    feed(o, {ready(), roundStart(), eventStart(0, "reveal", kSaved0), eventDone(0, "reveal", kSaved0),
             eventStart(1, "win", kSaved1), roundEnd()});
    EXPECT_EQ(o.result.events.size(), c.completedEvents);
    EXPECT_EQ(o.result.errors, c.errors);
    EXPECT_EQ(o.result.completed, c.completed);
  }
}

TEST(Observer, DecodingRefusals) {
  const std::string validReady = ready("a");
  std::string exactLimit = validReady;
  // Blanks after a JSON value are allowed, so padding to the limit changes the length alone. The
  // unsigned subtraction needs the message to be shorter than the limit.
  exactLimit.append(lumivane::MaxAdapterMessageBytes - exactLimit.size(), ' ');
  struct Case {
    const char* name;
    std::string raw;
    std::string problem;  // empty: accepted
  };
  // Refusals fall into three groups: size, form and type. A wrong version, an unknown or repeated
  // key or a value of the wrong kind is invalid, while a missing or misspelled type decodes and is
  // then reported as unknown. The version must be written as the integer 1, so 1.0 is refused,
  // unlike numbers inside events. The last row shows that other fields may be left out.
  const Case cases[] = {
      {"exactly 4 MiB", exactLimit, ""},
      {"one byte more", exactLimit + " ", "adapter message exceeds limit"},
      {"empty", "", "invalid adapter message"},
      {"not JSON", "ready", "invalid adapter message"},
      {"version 2", R"({"version":2,"type":"ready","id":"a"})", "invalid adapter message"},
      {"version missing", R"({"type":"ready","id":"a"})", "invalid adapter message"},
      {"version as text", R"({"version":"1","type":"ready","id":"a"})", "invalid adapter message"},
      {"version 1.0", R"({"version":1.0,"type":"ready","id":"a"})", "invalid adapter message"},
      {"extra key", R"({"version":1,"type":"ready","id":"a","extra":true})", "invalid adapter message"},
      {"key twice", R"({"version":1,"type":"ready","id":"a","id":"b"})", "invalid adapter message"},
      {"index as text", R"({"version":1,"type":"ready","id":"a","index":"0"})", "invalid adapter message"},
      {"id as number", R"({"version":1,"type":"ready","id":5})", "invalid adapter message"},
      {"trailing data", validReady + "{}", "invalid adapter message"},
      {"invalid UTF-8", "{\"version\":1,\"type\":\"ready\",\"id\":\"\xFF\"}", "invalid adapter message"},
      {"an array", "[1]", "invalid adapter message"},
      {"type missing", R"({"version":1,"id":"a"})", "unknown adapter message"},
      {"type in another case", R"({"version":1,"type":"Ready","id":"a"})", "unknown adapter message"},
      {"type with a blank", R"({"version":1,"type":"ready ","id":"a"})", "unknown adapter message"},
      {"minimal ready", R"({"version":1,"type":"ready","id":"a"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    observer o = make();
    o.receive(c.raw);
    if (c.problem.empty()) {
      EXPECT_TRUE(o.result.errors.empty()) << o.result.errors.front();
      EXPECT_EQ(o.result.adapter, "a");
    } else {
      EXPECT_EQ(o.result.errors, std::vector<std::string>{c.problem});
      EXPECT_FALSE(o.ready);
    }
  }
}

TEST(Observer, AdapterDeclaration) {
  struct Case {
    const char* name;
    std::string id;
    bool accepted;
  };
  // An id is accepted from 1 to 128 bytes, both ends included.
  const Case cases[] = {{"128 bytes", std::string(128, 'x'), true},
                        {"129 bytes", std::string(129, 'x'), false},
                        {"empty", "", false},
                        {"one byte", "x", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    observer o = make();
    o.receive(ready(c.id));
    EXPECT_EQ(o.ready, c.accepted);
    EXPECT_EQ(o.result.adapter, c.accepted ? c.id : "");
    EXPECT_EQ(o.result.errors.size(), c.accepted ? 0u : 1u);
  }
  observer o = make();
  feed(o, {ready("first"), ready("second")});
  EXPECT_EQ(o.result.adapter, "first");
  EXPECT_EQ(o.result.errors, std::vector<std::string>{"duplicate or invalid adapter declaration"});
}

TEST(Observer, RoundEndTakesWhatWasSentEvenEmpty) {
  observer o = make();
  // The raw round-end lacks payout, currency and language. They are taken as empty and replace the
  // earlier 0, EUR and en, so an absent field is not filled from the scenario.
  feed(o, {ready(), roundStart(), eventStart(0, "reveal", kSaved0), eventDone(0, "reveal", kSaved0),
           eventStart(1, "win", kSaved1), eventDone(1, "win", kSaved1), R"({"version":1,"type":"round-end"})"});
  EXPECT_TRUE(o.result.errors.empty()) << o.result.errors.front();
  EXPECT_TRUE(o.result.completed);
  EXPECT_EQ(o.result.profile.currency, "");
  EXPECT_EQ(o.result.profile.language, "");
  EXPECT_EQ(o.result.displayedPayoutX100, "");
  // One round per run.
  feed(o, {roundStart(), roundEnd()});
  // Neither message is counted after the end, so the lifecycle stays at one start and one end.
  EXPECT_EQ(o.result.lifecycle, (lumivane::Lifecycle{1, 1, false}));
  EXPECT_EQ(o.result.errors,
            (std::vector<std::string>{"invalid round start", "round ended before all event handlers completed"}));
}

TEST(Observer, Controls) {
  const std::string bad = "control started outside an active event or repeated";
  struct Case {
    const char* name;
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<std::string> acknowledged;
  };
  const std::vector<std::string> inEvent0 = {ready(), roundStart(), eventStart(0, "reveal", kSaved0)};
  // Appends to a copy of inEvent0, so the rows that use it begin inside event 0 and the shared
  // list stays unchanged.
  auto with = [&](std::vector<std::string> more) {
    auto all = inEvent0;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // A control can be started once per round, not once per event: skip is refused in event 1
  // although its first use was acknowledged. A start needs an open event but an acknowledgment
  // doesn't, so one is accepted even after round-end. Two controls may be pending together, and
  // actions are listed in the order acknowledged: turbo, then skip.
  const Case cases[] = {
      {"skip outside an event", {ready(), roundStart(), control("action-start", "skip")}, {bad}, {}},
      {"unknown control", with({control("action-start", "replay")}), {bad}, {}},
      {"control name in another case", with({control("action-start", "Skip")}), {bad}, {}},
      {"skip again in a later event",
       with({control("action-start", "skip"), control("action", "skip"), eventDone(0, "reveal", kSaved0),
             eventStart(1, "win", kSaved1), control("action-start", "skip")}),
       {bad},
       {"skip"}},
      {"turbo acknowledged twice",
       with({control("action-start", "turbo"), control("action", "turbo"), control("action", "turbo")}),
       {"invalid action acknowledgment"},
       {"turbo"}},
      {"acknowledgment without start", with({control("action", "skip")}), {"invalid action acknowledgment"}, {}},
      {"acknowledgment of another control",
       with({control("action-start", "skip"), control("action", "turbo")}),
       {"invalid action acknowledgment"},
       {}},
      {"both controls in one event",
       with({control("action-start", "skip"), control("action-start", "turbo"), control("action", "turbo"),
             control("action", "skip")}),
       {},
       {"turbo", "skip"}},
      {"acknowledged after the round ended",
       with({control("action-start", "skip"), eventDone(0, "reveal", kSaved0), eventStart(1, "win", kSaved1),
             eventDone(1, "win", kSaved1), roundEnd(), control("action", "skip")}),
       {},
       {"skip"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    observer o = make();
    feed(o, c.messages);
    EXPECT_EQ(o.result.errors, c.errors);
    std::vector<std::string> names;
    for (const auto& a : o.result.actions) {
      names.push_back(a.name);
      EXPECT_EQ(a.status, "pass");
      EXPECT_EQ(a.detail, kActionDetail);
    }
    EXPECT_EQ(names, c.acknowledged);
  }
}

TEST(Observer, AdapterErrorIsClipped) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t bytes;
  };
  std::string accented;
  for (int i = 0; i < 1500; ++i) accented += "\xC3\xA9";
  // The limit covers the prefix as well: "oops" gives 9 + 4 = 13 bytes, and 2039 bytes hold 1019
  // whole two-byte characters, so 9 + 2038 = 2047.
  const Case cases[] = {{"ASCII", std::string(3000, 'm'), 2048},
                        // 9 prefix bytes leave 2039 for two-byte characters: the cut drops the half.
                        {"two-byte characters", accented, 2047},
                        {"short", "oops", 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    observer o = make();
    o.receive(adapterError(c.text));
    ASSERT_EQ(o.result.errors.size(), 1u);
    const std::string& e = o.result.errors[0];
    EXPECT_EQ(e.size(), c.bytes);
    // rfind from position 0 can match just at the start, so this is a prefix test.
    EXPECT_EQ(e.rfind("adapter: ", 0), 0u);
    EXPECT_TRUE(platform::utf8::valid(e));
  }
}

TEST(Observer, ProblemCapKeepsTheStateMachineRunning) {
  observer o = make();
  feed(o, {ready(), roundStart(), eventStart(0, "reveal", kSaved0), eventDone(0, "reveal", kSaved0),
           eventStart(1, "win", kSaved1), eventDone(1, "win", kSaved1)});
  // Even i sends an unknown type and odd i sends text that is not JSON. The first problems are
  // kept and later ones dropped, so with an even cap the last one kept is from an odd i; an odd
  // cap would break the check on back().
  for (int i = 0; i < 130; ++i) o.receive(i % 2 ? "nope" : R"({"version":1,"type":"what"})");
  // The list is already full, so this must be dropped too. If the cap were raised above 130, the
  // loop would no longer fill the list.
  o.problem("from elsewhere");
  ASSERT_EQ(o.result.errors.size(), releaseqa::MaxObservedErrors);
  EXPECT_EQ(o.result.errors[0], "unknown adapter message");
  EXPECT_EQ(o.result.errors[1], "invalid adapter message");
  EXPECT_EQ(o.result.errors.back(), "invalid adapter message");
  // A full problem list must not block the round: the end is still accepted.
  o.receive(roundEnd());
  EXPECT_TRUE(o.result.completed);
  EXPECT_EQ(o.result.errors.size(), releaseqa::MaxObservedErrors);
}

TEST(Observer, ProblemIsClipped) {
  observer o = make();
  o.problem(std::string(5000, 'p') + "\xFF");
  o.problem("bad \xFF\xFE bytes");
  EXPECT_EQ(o.result.errors, (std::vector<std::string>{std::string(2048, 'p'), "bad ? bytes"}));
}

TEST(ClipText, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string want;
  };
  // The limit counts the text after repair: four \xFF bytes and ab with limit 2 give ?a. A
  // character that would cross the limit is dropped whole, so two three-byte characters cut at 4
  // leave 3 bytes. Some literals are split after a \x escape, because the escape would otherwise
  // take in following letters such as a, c or d as hex digits.
  const Case cases[] = {
      {"short ASCII", "abc", 10, "abc"},
      {"exact limit", "abc", 3, "abc"},
      {"cut ASCII", "abcdef", 4, "abcd"},
      {"limit zero", "abc", 0, ""},
      {"empty", "", 5, ""},
      {"one invalid byte",
       "ab\xFF"
       "cd",
       10, "ab?cd"},
      {"invalid run becomes one mark", "\xFF\xFE\x80\x80", 10, "?"},
      {"two runs",
       "\xFF"
       "a\xFE",
       10, "?a?"},
      {"truncated sequence at end", "a\xE2\x82", 10, "a?"},
      {"truncated sequence then valid",
       "\xE2\x82\xE2\x82\xAC"
       "x",
       10,
       "?\xE2\x82\xAC"
       "x"},
      {"overlong", "\xC0\xAF", 10, "?"},
      {"encoded surrogate", "\xED\xA0\x80", 10, "?"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 10, "?"},
      {"cut inside two-byte", "a\xC3\xA9", 2, "a"},
      {"cut inside three-byte", "\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC"},
      {"cut inside four-byte", "\xF0\x9F\x98\x80", 3, ""},
      {"cut after four-byte",
       "\xF0\x9F\x98\x80"
       "a",
       4, "\xF0\x9F\x98\x80"},
      {"replacement counts, not the bytes it replaced",
       "\xFF\xFF\xFF\xFF"
       "ab",
       2, "?a"},
      {"valid multibyte kept", "\xC3\xA9t\xC3\xA9", 10, "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clipText(c.text, c.limit), c.want);
  }
}

// The trace's records without their times, each as compact JSON.
std::vector<std::string> traced(const lumivane::RunTrace& trace, const char* member) {
  auto parsed = json::parseValueTree(trace.json());
  EXPECT_TRUE(parsed.has_value());
  std::vector<std::string> out;
  if (!parsed) return out;
  for (const auto& r : std::get<json::Value::Array>(std::get<json::Value::Object>(parsed->v).at(member).v)) {
    // A copy, because the time is erased from it; a time that changes from run to run could not be
    // compared with fixed text.
    auto fields = std::get<json::Value::Object>(r.v);
    fields.erase("atMs");
    out.push_back(json::writeValueTree(fields));
  }
  return out;
}

TEST(ObserverTrace, RecordsMessagesComparisonsAndProblems) {
  lumivane::RunTrace trace;
  observer o = make();
  o.trace = &trace;
  // Differs from kSaved0 in x alone, 1 instead of -0, so the comparison must stop at /board/2/x.
  const std::string changed = R"({"type":"reveal","board":[1,2.5,{"x":1}]})";
  feed(o, {ready(), roundStart(), eventStart(0, "reveal", changed), eventStart(1, "reveal", kSaved0),
           eventStart(0, "reveal", R"({"board":[1,25e-1,{"x":0}],"type":"reveal"})"), eventDone(0, "reveal", kSaved0),
           "not json", adapterError("boom")});

  // Four of the eight messages present an event, and each gives a record with the expected
  // position, not the presented one. When the index is wrong, the path is empty and both sides
  // show index and type in place of content. A match leaves both sides null.
  EXPECT_EQ(
      traced(trace, "comparisons"),
      (std::vector<std::string>{
          R"({"index":0,"match":false,"path":"/board/2/x","presented":1,"saved":-0,"type":"reveal"})",
          R"({"index":0,"match":false,"path":"","presented":{"index":1,"type":"reveal"},"saved":{"index":0,"type":"reveal"},"type":"reveal"})",
          R"({"index":0,"match":true,"path":"","presented":null,"saved":null,"type":"reveal"})",
          R"({"index":0,"match":true,"path":"","presented":null,"saved":null,"type":"reveal"})",
      }));
  const auto messages = traced(trace, "messages");
  ASSERT_EQ(messages.size(), 8u);
  // An adapter error counts as accepted though it carries a problem, since the message itself was
  // in order. Text that is not JSON is traced as well, as refused.
  const std::pair<const char*, const char*> verdicts[] = {
      {"accepted", ""},
      {"accepted", ""},
      {"refused", "started event differs from saved replay"},
      {"refused", "started event differs from saved replay"},
      {"accepted", ""},
      {"accepted", ""},
      {"refused", "invalid adapter message"},
      {"accepted", "adapter: boom"},
  };
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // The closing quote is part of the search, so an empty problem matches just an empty string
    // and not the start of a longer one.
    EXPECT_NE(messages[i].find(std::string(R"("problem":")") + verdicts[i].second + R"(")"), std::string::npos)
        << messages[i];
    EXPECT_NE(messages[i].find(std::string(R"("verdict":")") + verdicts[i].first + R"(")"), std::string::npos)
        << messages[i];
  }
  EXPECT_NE(messages[6].find(R"("text":"not json")"), std::string::npos) << messages[6];
  // Every problem, in the order recorded, as it is in the result.
  std::vector<std::string> problems;
  for (const auto& e : o.result.errors) {
    problems.push_back(
        json::writeValueTree(json::Value::Object{{"kind", "problem"}, {"line", 0}, {"text", e}, {"url", ""}}));
  }
  EXPECT_EQ(traced(trace, "notes"), problems);
}

TEST(ObserverTrace, LongMessagesAreClipped) {
  lumivane::RunTrace trace;
  observer o = make();
  o.trace = &trace;
  // Longer than both limits: the traced text is cut at kTraceTextBytes, while the problem is
  // expected exactly as the result holds it, cut by its own limit.
  o.receive(adapterError(std::string(5000, 'x')));
  const auto messages = traced(trace, "messages");
  ASSERT_EQ(messages.size(), 1u);
  auto parsed = json::parseValueTree(messages[0]);
  ASSERT_TRUE(parsed.has_value());
  const auto& m = std::get<json::Value::Object>(parsed->v);
  EXPECT_EQ(std::get<std::string>(m.at("text").v).size(), lumivane::kTraceTextBytes);
  EXPECT_EQ(std::get<std::string>(m.at("problem").v), o.result.errors.at(0));
}

// The trace only watches: the same messages leave the same result and state.
TEST(ObserverTrace, ResultIsTheSameWithOrWithoutATrace) {
  // A clean round with a control; a round with refused events, a premature end, an unusable
  // message, an adapter error and a late declaration; and a run without ready that ends in 70000
  // blanks.
  const std::vector<std::vector<std::string>> rounds = {
      {ready(), roundStart(), eventStart(0, "reveal", kSaved0), control("action-start", "skip"),
       control("action", "skip"), eventDone(0, "reveal", kSaved0), eventStart(1, "win", kSaved1),
       eventDone(1, "win", kSaved1), roundEnd()},
      {ready(), roundStart(), eventStart(0, "reveal", kSaved1), eventStart(0, "win", kSaved0),
       eventDone(0, "reveal", kSaved0), roundEnd(), "[]", adapterError("x"), ready("other")},
      {roundStart(), eventStart(7, "reveal", kSaved0), std::string(70000, ' ')},
  };
  for (std::size_t i = 0; i < std::size(rounds); ++i) {
    lumivane::RunTrace trace;
    observer plain = make();
    observer watched = make();
    watched.trace = &trace;
    feed(plain, rounds[i]);
    feed(watched, rounds[i]);
    EXPECT_EQ(observerState(watched), observerState(plain)) << i;
    // Compared on its own, because observerState does not cover the problems.
    EXPECT_EQ(watched.result.errors, plain.result.errors) << i;
  }
}

}  // namespace
