// The page clock's parts, each loaded alone into a page of the real browser
// on a page time the test sets: timers convert and clamp delays as the
// browser's own setTimeout does in the same page, a frame callback cancelled
// within its frame does not run, as with the browser's own frames, an idle
// callback past its timeout is told so, an XMLHttpRequest that never started
// is not pending, and the whole clock keeps stepping after the page replaces
// the built-ins it uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "page_clock_page.hpp"

namespace {

const std::vector<std::string> kTimerParts{"captured", "disguise", "tasks", "timers"};
const std::vector<std::string> kFrameParts{"captured", "disguise", "tasks", "frames"};
const std::vector<std::string> kPendingParts{"captured", "disguise", "pending"};
const std::vector<std::string> kRealtimeParts{"captured", "disguise", "tasks", "timers", "realtime"};
const std::vector<std::string> kAllParts{"captured",         "disguise", "tasks",      "timers",  "frames", "realtime",
                                         "animation_events", "smil",     "animations", "pending", "bridge", "controls"};

// The timers part on the test's page time, and a run of its timers as a
// step runs them.
constexpr std::string_view kTimers = R"js(
const real = captureBuiltins(globalThis);
const disguise = makeDisguise(real);
const tasks = makeTasks(real);
const timers = makeTimers(real, clock, disguise, tasks);
async function runTimers(limit) {
  for (let t = timers.next(limit); t !== null; t = timers.next(limit)) {
    if (t.due > fakeNow) fakeNow = t.due;
    await timers.run(t);
  }
  fakeNow = limit;
}
const realTime = (ms) => new Promise((done) => browser.setTimeout(done, ms));
)js";

constexpr std::string_view kFrames = R"js(
const real = captureBuiltins(globalThis);
const disguise = makeDisguise(real);
const tasks = makeTasks(real);
const frames = makeFrames(real, clock, disguise, tasks, 50);
// The browser's next frame, after every callback already requested.
const browserFrame = () => new Promise((done) => browser.requestAnimationFrame(done));
)js";

// The real-time sources on the test's page time, its timers run as a step
// runs them.
constexpr std::string_view kRealtime = R"js(
const real = captureBuiltins(globalThis);
const disguise = makeDisguise(real);
const tasks = makeTasks(real);
const timers = makeTimers(real, clock, disguise, tasks);
const realtime = makeRealtime(real, clock, disguise, timers);
const moveTo = (ms) => { fakeNow = ms; realtime.sample(); };
async function runTimers(limit) {
  for (let t = timers.next(limit); t !== null; t = timers.next(limit)) {
    if (t.due > fakeNow) moveTo(t.due);
    await timers.run(t);
  }
  moveTo(limit);
}
)js";

// The whole clock stepped on the test's page time, as the driver steps it,
// with the page's built-ins replaced by `replace` after the clock took its
// own and before the page's scenario runs. The harness keeps what it needs
// of its own beforehand.
constexpr std::string_view kSteppedPage = R"js(
const real = captureBuiltins(globalThis);
const disguise = makeDisguise(real);
const tasks = makeTasks(real);
const timers = makeTimers(real, clock, disguise, tasks);
const frames = makeFrames(real, clock, disguise, tasks, 50);
const realtime = makeRealtime(real, clock, disguise, timers);
const smil = makeSmil(real, clock, disguise, () => animations.shadowRoots());
const animations = makeAnimations(real, clock, disguise, {smil, events: makeAnimationEvents(real)});
const pending = makePending(real, disguise);
const bridge = makeBridge(real);
const controls = makeControls(real, clock, {tasks, timers, frames, animations, realtime, pending, bridge},
  {frameMs: 50, browserFrameWaitMs: 100, maxTasksPerStep: 10000, settleMs: 30});
const harness = {apply: Reflect.apply, join: Array.prototype.join, setPrototypeOf: Object.setPrototypeOf};
const realTime = (ms) => new Promise((done) => browser.setTimeout(done, ms));
// A step that never ends is said so rather than waited out.
const within = (promise, ms) => new Promise((done) => {
  browser.setTimeout(() => done('no answer'), ms);
  (async () => done(await promise))();
});
)js";

// What the page does: timers, an interval, a chain, frames with a cancel,
// an idle callback with a timeout, a fetch and an XMLHttpRequest, an SVG
// animation and a Web Animation that end, a timeout's signal, a mark and a
// measure.
constexpr std::string_view kScenario = R"js(
const log = harness.setPrototypeOf([], null);
const note = (x) => { log[log.length] = x + '@' + fakeNow; };
const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
svg.innerHTML = '<rect width="4" height="4"><animate attributeName="x" from="0" to="4" dur="0.1s"/></rect>';
svg.firstChild.firstChild.onend = () => note('svg end');
document.documentElement.append(svg);
setTimeout(() => {
  const animation = document.documentElement.animate([{opacity: 1}, {opacity: 0.5}], 100);
  animation.onfinish = () => note('finish');
}, 30);
setTimeout(() => {
  const signal = AbortSignal.timeout(30);
  signal.onabort = () => note('abort ' + signal.reason.name);
}, 70);
setTimeout(() => note('mark ' + performance.mark('m').startTime + ' ' + performance.measure('m').duration), 90);
setTimeout(() => note('t10'), 10);
setTimeout((a) => note('t5' + a), 5, 'x');
let n = 0;
const interval = setInterval(() => { note('i'); if (++n === 3) clearInterval(interval); }, 20);
const chain = (k) => { note('c' + k); if (k < 8) setTimeout(chain, 0, k + 1); };
setTimeout(chain, 0, 1);
let f2;
requestAnimationFrame(() => { note('f1'); cancelAnimationFrame(f2); });
f2 = requestAnimationFrame(() => note('f2'));
requestIdleCallback((d) => note('idle ' + d.didTimeout + ' ' + d.timeRemaining()), {timeout: 10});
setTimeout(async () => {
  const response = await fetch('data:,fetched');
  note(await response.text());
}, 60);
setTimeout(() => {
  const xhr = new XMLHttpRequest();
  xhr.open('GET', 'data:,xhr');
  xhr.onloadend = () => note(xhr.responseText);
  xhr.send();
}, 120);
let answer = '';
for (let i = 0; i < 500 && fakeNow < 300 && answer !== 'no answer'; i++) {
  answer = await within(controls.step(300), 5000);
  if (answer !== 'no answer' && answer.busy !== '') await realTime(5);
}
const end = answer === 'no answer' ? ' (a step never answered)' : fakeNow < 300 ? ' (stuck: ' + answer.busy + ')' : '';
return harness.apply(harness.join, log, [' ']) + end;
)js";

class PageClockParts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    browser_ = clockparts::Browser::start(why);
    if (!browser_) skipWhy_ = why;
  }
  static void TearDownTestSuite() { browser_.reset(); }
  void SetUp() override {
    if (!browser_) GTEST_SKIP() << skipWhy_;
  }
  // A fresh page with `parts`, then `body` run in it.
  static std::string run(const std::vector<std::string>& parts, std::string_view setup, std::string_view body) {
    std::string why;
    const std::string session = browser_->load(parts, why);
    if (session.empty()) return "no page: " + why;
    return browser_->run(session, std::string(setup) + std::string(body));
  }

  static std::unique_ptr<clockparts::Browser> browser_;
  static std::string skipWhy_;
};
std::unique_ptr<clockparts::Browser> PageClockParts::browser_;
std::string PageClockParts::skipWhy_;

TEST_F(PageClockParts, TimersConvertDelaysAsTheBrowsersOwnSetTimeout) {
  struct Delay {
    const char* js;
    int ms;  // what the browser makes of it
  };
  // Listed by the delay the browser gives them (those alike in the order
  // armed), so a loaded machine cannot reorder the browser's own firing.
  const std::vector<Delay> delays{
      {"2 ** 31", 0},
      {"Infinity", 0},
      {"-Infinity", 0},
      {"NaN", 0},
      {"undefined", 0},
      {"'30ms'", 0},
      {"-1", 0},
      {"0.9", 0},
      {"[]", 0},
      {"1.9", 1},
      {"2 ** 32 + 5", 5},
      {"'10'", 10},
      {"{valueOf: () => 15}", 15},
      {"2 ** 32 + 20", 20},
      {"30", 30},
  };
  std::string list;
  for (const auto& d : delays) list += std::string(list.empty() ? "" : ", ") + d.js;
  std::vector<Delay> byDue = delays;
  std::stable_sort(byDue.begin(), byDue.end(), [](const Delay& a, const Delay& b) { return a.ms < b.ms; });
  std::string browsers, ours;
  for (const auto& d : byDue) {
    browsers += std::string(browsers.empty() ? "" : " | ") + d.js;
    ours += std::string(ours.empty() ? "" : " | ") + d.js + " @" + std::to_string(d.ms);
  }
  const std::string body = "const delays = [" + list + "];\nconst names = " + "`" + list + "`.split(', ');\n" + R"js(
const fired = [];
const ran = [];
for (let i = 0; i < delays.length; i++) {
  browser.setTimeout(() => { fired.push(names[i]); }, delays[i]);
  setTimeout(() => { ran.push(names[i] + ' @' + fakeNow); }, delays[i]);
}
// Far past the longest of them, so every one of the browser's has fired.
await realTime(1000);
await runTimers(1000);
return fired.join(' | ') + '\n' + ran.join(' | ');
)js";
  const std::string got = run(kTimerParts, kTimers, body);
  EXPECT_EQ(got, browsers + "\n" + ours);
}

TEST_F(PageClockParts, ChainsOfTimersAndIntervalsClampAsTheBrowsersOwn) {
  struct Case {
    const char* name;
    const char* js;  // arms timers that note the page time of each run, nine runs in all
    const char* pageTimes;
  };
  const std::vector<Case> cases{
      {"a 0 ms interval runs six times at once, then every 4 ms",
       "let n = 0; const id = setInterval(() => { note(); if (++n === 9) clearInterval(id); }, 0);",
       "0 0 0 0 0 0 4 8 12"},
      {"a 1 ms interval as well",
       "let n = 0; const id = setInterval(() => { note(); if (++n === 9) clearInterval(id); }, 1);",
       "1 2 3 4 5 6 10 14 18"},
      {"a 10 ms interval is left alone",
       "let n = 0; const id = setInterval(() => { note(); if (++n === 9) clearInterval(id); }, 10);",
       "10 20 30 40 50 60 70 80 90"},
      {"a chain of 0 ms timeouts",
       "const next = (n) => { note(); if (n < 9) setTimeout(next, 0, n + 1); }; setTimeout(next, 0, 1);",
       "0 0 0 0 0 0 4 8 12"},
      {"a timeout armed in a promise reaction of a nested timer's task is nested too",
       "const next = (n) => { note(); if (n < 9) Promise.resolve().then(() => setTimeout(next, 0, n + 1)); };"
       " setTimeout(next, 0, 1);",
       "0 0 0 0 0 0 4 8 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = std::string("const times = []; const note = () => times.push(fakeNow);\n") + c.js +
                             "\nawait runTimers(1000); return times.join(' ');";
    EXPECT_EQ(run(kTimerParts, kTimers, body), c.pageTimes);
  }

  // A page second of a 0 ms interval: six runs at 0, then one every 4 ms.
  EXPECT_EQ(run(kTimerParts, kTimers, R"js(
let runs = 0;
setInterval(() => { runs++; }, 0);
await runTimers(1000);
return String(runs);
)js"),
            "256");

  // The browser's own: from the seventh run on, 4 ms at least. A chain's
  // timer is armed by the run before it, so no two runs are closer; an
  // interval's runs are due 4 ms after the one before was due, and one run
  // late lets the next come sooner, so only their sum since arming holds on
  // a loaded machine (which only waits longer).
  EXPECT_EQ(run(kTimerParts, kTimers, R"js(
const at = [];
const armed = browser.now();
await new Promise((done) => {
  const id = browser.setInterval(() => { at.push(browser.now()); if (at.length === 12) { browser.clearInterval(id); done(); } }, 0);
});
const chain = [];
await new Promise((done) => {
  const next = () => { chain.push(browser.now()); if (chain.length === 12) done(); else browser.setTimeout(next, 0); };
  browser.setTimeout(next, 0);
});
const short = (times) => times.filter((t, i) => i >= 6 && t - times[i - 1] < 3.5).length;
const twelfth = at[11] - armed;
return 'interval ' + (twelfth >= 23.5 ? 'clamped' : 'ran twelve times in ' + twelfth + ' ms') + ', chain ' + short(chain);
)js"),
            "interval clamped, chain 0");
}

TEST_F(PageClockParts, AFrameCallbackCancelledWithinItsFrameDoesNotRunAsInTheBrowsersOwnFrames) {
  struct Case {
    const char* name;
    const char* js;  // requests callbacks through raf/caf that note a letter each
    const char* seen;
  };
  const std::vector<Case> cases{
      {"an earlier callback cancels a later one",
       "let b; raf(() => { note('a'); caf(b); }); b = raf(() => note('b')); raf(() => note('c'));", "ac"},
      {"a later callback cancels one that ran", "const a = raf(() => note('a')); raf(() => { note('b'); caf(a); });",
       "ab"},
      {"cancelled before the frame", "raf(() => note('a')); caf(raf(() => note('b')));", "a"},
      {"one requested in the frame waits for the next",
       "raf(() => { note('a'); raf(() => note('d')); }); raf(() => note('b'));", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string scenario = std::string(
                                     "async function scenario(raf, caf, frame) {\n"
                                     "  const seen = []; const note = (x) => seen.push(x);\n") +
                                 c.js + "\n  await frame(); return seen.join('');\n}\n";
    EXPECT_EQ(run(kFrameParts, kFrames, scenario + R"js(
const browsers = await scenario(browser.requestAnimationFrame, browser.cancelAnimationFrame, browserFrame);
const ours = await scenario(requestAnimationFrame, cancelAnimationFrame, () => frames.runFrameCallbacks());
return browsers === ours ? ours : 'the browser: ' + browsers + ', the clock: ' + ours;
)js"),
              c.seen);
  }
  // Only cancelled callbacks left: nothing draws, so time may jump ahead.
  EXPECT_EQ(run(kFrameParts, kFrames,
                "cancelAnimationFrame(requestAnimationFrame(() => {}));\n"
                "return String(frames.drawing());"),
            "false");
}

TEST_F(PageClockParts, AnIdleCallbackPastItsTimeoutIsToldSo) {
  EXPECT_EQ(run(kFrameParts, kFrames, R"js(
const seen = [];
const note = (name) => (deadline) => seen.push(name + ' ' + deadline.didTimeout + ' ' + deadline.timeRemaining());
requestIdleCallback(note('past'), {timeout: 10});
requestIdleCallback(note('none'));
requestIdleCallback(note('later'), {timeout: 100});
cancelIdleCallback(requestIdleCallback(note('cancelled')));
fakeNow = 50;
await frames.runIdleCallbacks();
const left = String(frames.idle());
let threw = '';
try { requestIdleCallback('not a function'); } catch (error) { threw = error.name; }
return seen.join(', ') + '; waiting ' + left + '; ' + threw;
)js"),
            "past true 0, none false 50, later false 49; waiting false; TypeError");
}

TEST_F(PageClockParts, AnXMLHttpRequestIsPendingOnlyFromASendThatStartedIt) {
  EXPECT_EQ(run(kPendingParts, "", R"js(
const real = captureBuiltins(globalThis);
const pending = makePending(real, makeDisguise(real));
const seen = [];
const busy = () => seen.push('busy "' + pending.busy() + '"');
const attempt = (xhr) => { try { xhr.send(); seen.push('sent'); } catch (error) { seen.push(error.name); } };
attempt(new XMLHttpRequest());
busy();
const request = new XMLHttpRequest();
request.open('GET', 'data:,hello');
// The page's own listener method replaced: the clock's is not the page's.
EventTarget.prototype.addEventListener = function addEventListener() {};
attempt(request);
busy();
await new Promise((done) => { request.onloadend = done; });
busy();
attempt(request);
busy();
const sync = new XMLHttpRequest();
sync.open('GET', 'data:,at once', false);
attempt(sync);
seen.push(sync.responseText);
busy();
return seen.join(', ');
)js"),
            "InvalidStateError, busy \"\", sent, busy \"1 XMLHttpRequest pending\", busy \"\", InvalidStateError, "
            "busy \"\", sent, at once, busy \"\"");
}

TEST_F(PageClockParts, RealTimeSourcesShowThePageTimeThatStoodThen) {
  EXPECT_EQ(run(kRealtimeParts, kRealtime, R"js(
const seen = [];
moveTo(250);
// An instant the browser stamps itself, after page time moved.
const target = document.createElement('div');
document.documentElement.append(target);
const entry = await new Promise((done) => {
  new IntersectionObserver((entries, observer) => { observer.disconnect(); done(entries[0]); }).observe(target);
});
seen.push('intersection ' + entry.time);
seen.push('mark ' + performance.mark('m').startTime);
moveTo(400);
seen.push('measure ' + performance.measure('since m', 'm').duration);
seen.push('measure to now ' + performance.measure('since 0', {start: 100}).duration);
const format = new Intl.DateTimeFormat('en-US', {timeZone: 'UTC', minute: '2-digit', second: '2-digit',
  fractionalSecondDigits: 3});
seen.push('format ' + format.format() + ' ' + (format.format === format.format) + ' ' + format.format(0));
seen.push('parts ' + format.formatToParts().map((p) => p.value).join(''));
seen.push('temporal ' + (typeof Temporal === 'object' ? Temporal.Now.instant().epochMilliseconds : 'none'));
seen.push('file ' + new File([], 'f').lastModified + ' ' + new File([], 'f', {lastModified: 5}).lastModified +
  ' ' + (new File([], 'f') instanceof File));
const signal = AbortSignal.timeout(30);
signal.onabort = () => seen.push('aborted ' + signal.reason.name + '@' + fakeNow);
await runTimers(500);
return seen.join(', ');
)js"),
            "intersection 250, mark 250, measure 150, measure to now 300, format 00:00.400 true 00:00.000, "
            "parts 00:00.400, temporal 1767225600400, file 1767225600400 5 true, aborted TimeoutError@430");
}

TEST_F(PageClockParts, TheClockStepsOnWhenThePageReplacesTheBuiltInsItUses) {
  const std::string undisturbed = run(kAllParts, kSteppedPage, kScenario);
  EXPECT_EQ(undisturbed,
            "c1@0 c2@0 c3@0 c4@0 c5@0 c6@0 c7@4 t5x@5 c8@8 t10@10 i@20 i@40 f1@50 idle true 0@50 fetched@60 i@60 "
            "mark 90 90@90 abort TimeoutError@100 svg end@100 xhr@120 finish@150");
  struct Case {
    const char* name;
    const char* replace;
    std::string expected;  // the undisturbed log when empty
  };
  std::string withoutFetch = undisturbed;
  if (const auto at = withoutFetch.find("fetched@60 "); at != std::string::npos) withoutFetch.erase(at, 11);
  const std::vector<Case> cases{
      {"Math.max", "Math.max = function max() { return 1e300; };"},
      {"Math.min and Math.floor", "Math.min = () => -1; Math.floor = () => 0;"},
      {"Array.prototype.shift", "Array.prototype.shift = function shift() { return undefined; };"},
      {"Array.prototype.push", "Array.prototype.push = function push() { return 0; };"},
      {"Array.prototype.splice", "Array.prototype.splice = function splice() { return []; };"},
      {"Array.prototype's first indexes",
       "for (let i = 0; i < 8; i++) Object.defineProperty(Array.prototype, i, "
       "{set() {}, get() { return () => {}; }, configurable: true});"},
      {"Array.prototype[Symbol.iterator]", "Array.prototype[Symbol.iterator] = function* () {};"},
      {"Promise.prototype.then",
       "const then = Promise.prototype.then; Promise.prototype.then = function (ok, bad) "
       "{ return then.call(this, () => new Promise(() => {}), bad); };"},
      // Resolved with a number: with an object it would be a thenable again.
      // The page's own fetch resolves with what that then gives, not its
      // response, so the page notes nothing of it.
      {"Object.prototype.then", "Object.prototype.then = function (ok) { ok(1e9); };", withoutFetch},
      {"Function.prototype.call, apply and bind",
       "for (const key of ['call', 'apply', 'bind']) Function.prototype[key] = () => { throw new Error(key); };"},
      {"Map and Set methods",
       "for (const C of [Map, Set, WeakMap, WeakSet]) for (const key of ['get', 'set', "
       "'has', 'add', 'delete', 'forEach', 'values', 'entries']) C.prototype[key] = () => {};"},
      {"Object.assign and Array.from", "Object.assign = () => ({}); Array.from = () => [];"},
      {"queueMicrotask", "globalThis.queueMicrotask = () => {};"},
      {"Number, String and parseInt", "Number = () => 0; String = () => ''; parseInt = () => 0;"},
      {"Reflect.apply", "Reflect.apply = () => { throw new Error('apply'); };"},
      {"MessagePort.prototype.postMessage", "MessagePort.prototype.postMessage = () => {};"},
      {"EventTarget.prototype.addEventListener", "EventTarget.prototype.addEventListener = () => {};"},
      {"the DOM's lookups and lists",
       "Document.prototype.getElementsByTagNameNS = () => ({length: 0}); Element.prototype.querySelector = () => null;"
       " DocumentFragment.prototype.querySelectorAll = () => ({length: 0}); HTMLCollection.prototype.item = () => null;"
       " NodeList.prototype.item = () => null;"
       " Object.defineProperty(HTMLCollection.prototype, 'length', {get: () => 0});"},
      {"SVG timelines",
       "for (const key of ['pauseAnimations', 'unpauseAnimations', 'setCurrentTime', 'getCurrentTime', "
       "'animationsPaused']) SVGSVGElement.prototype[key] = () => 0;"
       " Object.defineProperty(SVGElement.prototype, 'ownerSVGElement', {get: () => document.body});"},
      {"Animation getters and timing",
       "Object.defineProperty(Animation.prototype, 'playState', {get: () => 'idle'});"
       " Object.defineProperty(Animation.prototype, 'effect', {get: () => null});"
       " AnimationEffect.prototype.getComputedTiming = () => ({});"},
      {"AbortController and DOMException",
       "AbortController.prototype.abort = () => {};"
       " Object.defineProperty(AbortController.prototype, 'signal', {get: () => null});"
       " DOMException = function DOMException() {};"},
      {"performance and its entries",
       "Performance.prototype.now = () => 1e9; Object.defineProperty(Performance.prototype, 'timeOrigin', {get: () => "
       "0});"
       " Object.defineProperty(PerformanceEntry.prototype, 'entryType', {get: () => 'x'});"},
      // Members of the records the clock hands the browser, were they not
      // its own: a measure with a duration beside its end throws.
      {"Object.prototype's duration and get", "Object.prototype.duration = 5; Object.prototype.get = () => 0;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(kAllParts, std::string(kSteppedPage) + c.replace + "\n", kScenario),
              c.expected.empty() ? undisturbed : c.expected);
  }
}

}  // namespace
