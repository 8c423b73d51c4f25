// The page's frame callbacks and idle callbacks, run at the frame
// boundaries the stepping driver reaches.
// `idleBudgetMs`: idle callbacks see a deadline that shrinks by 1 ms a read,
// so a loop that works while time remains ends without a real clock.
function makeFrames(real, clock, disguise, tasks, idleBudgetMs) {
  const G = real.G;
  // Callbacks in the order requested, and by id those not yet run or
  // cancelled: one cancelled by an earlier callback of the same frame is
  // skipped, as in the browser's frame loop.
  // Whether any callback waits, cancelled ones aside.
  const waiting = (byId) => {
    for (const id in byId) return true;
    return false;
  };
  let frameList = real.list();
  const frameById = real.create(null);
  let nextFrameId = 1;
  disguise.replace(G, 'requestAnimationFrame', function requestAnimationFrame(callback) {
    if (typeof callback !== 'function') {
      throw new real.TypeError("Failed to execute 'requestAnimationFrame' on 'Window': " +
        'The callback provided as parameter 1 is not a function.');
    }
    const id = nextFrameId++;
    const entry = {id, callback};
    frameList[frameList.length] = entry;
    frameById[id] = entry;
    return id;
  });
  disguise.replace(G, 'cancelAnimationFrame', function cancelAnimationFrame(id) {
    delete frameById[+id | 0];
    // A page that requests and cancels while nothing draws never reaches a
    // frame that would drop them.
    if (!waiting(frameById)) frameList = real.list();
  });

  let idleList = real.list();
  const idleById = real.create(null);
  let nextIdleId = 1;
  disguise.replace(G, 'requestIdleCallback', function requestIdleCallback(callback, options) {
    if (typeof callback !== 'function') {
      throw new real.TypeError("Failed to execute 'requestIdleCallback' on 'Window': " +
        'The callback provided as parameter 1 is not a function.');
    }
    const timeoutMs = options ? +options.timeout : 0;
    const id = nextIdleId++;
    // A timeout of 0 (or none) lets the callback wait for idle time.
    const entry = {id, callback, timeoutAt: timeoutMs > 0 ? clock.now() + timeoutMs : Infinity};
    idleList[idleList.length] = entry;
    idleById[id] = entry;
    return id;
  });
  disguise.replace(G, 'cancelIdleCallback', function cancelIdleCallback(id) {
    delete idleById[+id | 0];
    if (!waiting(idleById)) idleList = real.list();
  });

  // Runs the callbacks of `list` still in `byId`, in one task. Those
  // requested meanwhile join `byId` too but wait in the next list.
  function runAll(list, byId, argumentFor) {
    return tasks.inTask(() => {
      for (let i = 0; i < list.length; i++) {
        const entry = list[i];
        if (byId[entry.id] !== entry) continue;
        delete byId[entry.id];
        try {
          real.apply(entry.callback, undefined, [argumentFor(entry)]);
        } catch (error) {
          tasks.report(error);
        }
      }
    });
  }
  // The frame callbacks requested so far, given the frame's page time.
  async function runFrameCallbacks() {
    if (frameList.length === 0) return;
    const list = frameList;
    frameList = real.list();
    const now = clock.now();
    await runAll(list, frameById, () => now);
  }
  // The idle callbacks requested so far. One whose timeout has passed is
  // told so, with no time remaining, as the browser's timeout task does.
  async function runIdleCallbacks() {
    if (idleList.length === 0) return;
    const list = idleList;
    idleList = real.list();
    let left = idleBudgetMs;
    const idle = {didTimeout: false, timeRemaining: () => real.max(0, left--)};
    const timedOut = {didTimeout: true, timeRemaining: () => 0};
    const now = clock.now();
    await runAll(list, idleById, (entry) => (now >= entry.timeoutAt ? timedOut : idle));
  }
  return {
    runFrameCallbacks,
    runIdleCallbacks,
    drawing: () => waiting(frameById),
    idle: () => waiting(idleById),
  };
}
