// The controls the driver steps the page with. `clock` holds page time and
// lets it be set; `parts` are the clock's other parts.
// `limits`: frameMs, browserFrameWaitMs, maxTasksPerStep and settleMs (see
// the main file).
function makeControls(real, clock, parts, limits) {
  const G = real.G;
  const {tasks, timers, frames, animations, realtime, pending, bridge} = parts;
  const FRAME_MS = limits.frameMs;
  // Page time moves only here; the real-time sources note the real instant
  // it did, so what the browser stamps from then on shows the new time.
  function moveTo(ms) {
    clock.set(ms);
    realtime.sample();
  }
  // What a step gives the driver. Without a prototype: a promise resolved
  // with it looks for a `then` on it, which the page could otherwise add.
  function outcome(busy, stopped) {
    const o = real.create(null);
    o.now = clock.now();
    o.busy = busy;
    o.stopped = stopped;
    return o;
  }
  const idleOptions = real.freeze(real.assign(real.create(null), {timeout: 200}));

  async function runFrame() {
    await frames.runFrameCallbacks();
    const moving = animations.sync();
    await frames.runIdleCallbacks();
    return moving;
  }

  // A page that draws in its frame callbacks (a canvas game) hands the
  // browser a frame to render at every step; stepped faster than the
  // browser renders, the frames queue, and the capture of an event's frame
  // waits for the whole queue. Waiting for the browser's next frame of its
  // own after each drawing step keeps the queue at one frame. Bounded, as a
  // browser that renders nothing for a while (throttled) must not stop the
  // clock.
  function browserFrame() {
    return new real.Promise((resolve) => {
      real.apply(real.requestAnimationFrame, G, [resolve]);
      real.apply(real.setTimeout, G, [resolve, limits.browserFrameWaitMs]);
    });
  }
  // Advances page time towards `limit` (page ms): the timers due on the way,
  // each in its own task, then at each frame boundary the frame callbacks,
  // the animations and the idle callbacks; after each, the animation events
  // owed at that page time. Stops early after a task (or an event's
  // handler) that sent a message or began real-time work, and does nothing
  // while real-time work is pending. Gives what happened.
  async function advance(limit) {
    // What the page started since the last step hands over its events
    // first, at the page time it started at.
    bridge.beginTask();
    await animations.settled();
    const waiting = pending.busy();
    if (waiting !== '' || bridge.sentThisTask()) return outcome(waiting, bridge.sentThisTask());
    let tasksRun = 0;
    while (true) {
      const now = clock.now();
      const boundary = (real.floor(now / FRAME_MS + 1e-9) + 1) * FRAME_MS;
      // While nothing draws or moves, time jumps to the next timer.
      const quiet = !frames.drawing() && !animations.animating() && !frames.idle();
      const until = quiet || limit < boundary ? limit : boundary;
      const t = timers.next(until);
      if (t !== null) {
        if (t.due > now) moveTo(t.due);
        bridge.beginTask();
        await timers.run(t);
        await animations.settled();
        tasksRun++;
        const after = pending.busy();
        if (bridge.sentThisTask() || after !== '' || tasksRun >= limits.maxTasksPerStep) {
          return outcome(after, true);
        }
        continue;
      }
      if (quiet) {
        if (limit > now) moveTo(limit);
        return outcome('', false);
      }
      if (boundary > limit) {
        moveTo(limit);
        return outcome('', false);
      }
      moveTo(boundary);
      bridge.beginTask();
      const drawing = frames.drawing();
      animations.setAnimating(await runFrame());
      // A wait for the events owed was a wait for the browser's frame too.
      if (!(await animations.settled()) && drawing) await browserFrame();
      const after = pending.busy();
      if (bridge.sentThisTask() || after !== '' || clock.now() >= limit) {
        return outcome(after, bridge.sentThisTask());
      }
    }
  }

  // Animations the last task started are held at the page time before the
  // driver looks: a frame taken now shows them where page time has them.
  // Until the game says it is ready, a loading page moves through chains of
  // real-time work (a request, a compile on another thread, the next
  // request), and between two links nothing may be pending for a moment.
  // Before each step the driver has the page settle: the event loop idle,
  // a while of real time, idle again; only then does page time move.
  function realIdle() {
    return new real.Promise((resolve) => real.apply(real.requestIdleCallback, G, [resolve, idleOptions]));
  }
  async function settle() {
    if (bridge.readySent()) return '';
    animations.hold();
    await realIdle();
    await new real.Promise((resolve) => real.apply(real.setTimeout, G, [resolve, limits.settleMs]));
    await realIdle();
    animations.hold();
    // A message sent meanwhile is judged before time moves; said once.
    if (bridge.takeOutside()) return 'a message to judge';
    return pending.busy();
  }
  async function step(limit) {
    // Messages sent between steps are judged first, at the page time they
    // were sent at.
    if (bridge.takeOutside()) return outcome('', true);
    bridge.setStepping(true);
    try {
      return await advance(limit);
    } finally {
      bridge.setStepping(false);
      animations.hold();
    }
  }

  // Without a prototype, and fixed: the driver calls these by name.
  const controls = real.create(null);
  real.assign(controls, {
    step,
    settle,
    now: () => clock.now(),
    // Holds what the page started outside a step (while it loaded, or in
    // a control the driver invoked) before a frame is taken, with the
    // animation events that owes the page.
    async hold() {
      await animations.settled();
      return true;
    },
    // The frame of every event sent so far is taken: games awaiting their
    // bridge call go on.
    // What the games do at once (the next event's first picture) is held
    // at this page time before the call returns: left to the next step,
    // a starved machine could let a short animation run out unseen.
    async framed() {
      bridge.framed();
      await tasks.inTask(() => {});
      await animations.settled();
      return true;
    },
  });
  return real.freeze(controls);
}
