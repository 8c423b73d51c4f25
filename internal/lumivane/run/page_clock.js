// The page's clock under a stepped run: page time advances only when the
// driver steps it, so the same build presents the same pictures at the same
// page times on any machine. Runs before the page's own scripts, in the
// page's world; the controls it hands to the driver stay in this closure and
// reach the driver only through a console message that the page cannot read.
// The worker replaces the three placeholders: the seed (32 hexadecimal
// digits), the marker of the hand-over message, and the frame interval.
//
// The parts, each one function of its own file in page_clock/, are put in
// this closure by the build where the parts line stands, so none of them is
// a name in the page's world.
(() => {
  'use strict';
  // Frames inside the page keep the real clock: only the top document's
  // pictures are judged, and one set of controls steps one document.
  if (globalThis.top !== globalThis) return;

  // @PAGE_CLOCK_PARTS@

  const real = captureBuiltins(globalThis);
  const SEED = '@SEED@';
  const MARKER = '@MARKER@';
  const FRAME_MS = real.Number('@FRAME_MS@');
  // Idle callbacks see a deadline that shrinks by 1 ms a read: a loop that
  // works while time remains ends without a real clock.
  const IDLE_BUDGET_MS = 50;
  // The longest a drawing step waits for the browser's own frame.
  const BROWSER_FRAME_WAIT_MS = 100;
  // A step runs at most this many of the page's timers: a page that keeps
  // re-arming zero-delay timers cannot hold a step forever.
  const MAX_TASKS_PER_STEP = 10000;
  // Real milliseconds a loading page must stay without pending work before
  // its time moves.
  const SETTLE_MS = 30;

  let now = 0;  // page milliseconds since the navigation began
  const clock = {
    now: () => now,
    set(ms) { now = ms; },
    // The page's calendar starts at the same instant in every run.
    epochMs: 1767225600000,
  };

  const disguise = makeDisguise(real);
  makeRandom(real, disguise, SEED);
  makeTime(real, clock, disguise);
  const tasks = makeTasks(real);
  const timers = makeTimers(real, clock, disguise, tasks);
  const frames = makeFrames(real, clock, disguise, tasks, IDLE_BUDGET_MS);
  const realtime = makeRealtime(real, clock, disguise, timers);
  const animationEvents = makeAnimationEvents(real);
  // SVG timelines in shadow roots are found through the roots the
  // animations part sees attached; it is made next, and the SVG part looks
  // only from then on.
  const smil = makeSmil(real, clock, disguise, () => animations.shadowRoots());
  const animations = makeAnimations(real, clock, disguise, {smil, events: animationEvents});
  const pending = makePending(real, disguise);
  const bridge = makeBridge(real);
  const controls = makeControls(real, clock, {tasks, timers, frames, animations, realtime, pending, bridge},
    {
    frameMs: FRAME_MS,
    browserFrameWaitMs: BROWSER_FRAME_WAIT_MS,
    maxTasksPerStep: MAX_TASKS_PER_STEP,
    settleMs: SETTLE_MS,
  });
  real.apply(real.debug, real.console, [MARKER, controls]);
})();
