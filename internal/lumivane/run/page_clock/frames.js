// The page's frame callbacks and idle callbacks, run at the frame
// boundaries the stepping driver reaches.
// `idleBudgetMs`: idle callbacks see a deadline that shrinks by 1 ms a read,
// so a loop that works while time remains ends without a real clock.
function makeFrames(real, clock, disguise, tasks, idleBudgetMs) {
  const G = real.G;
  let frameCallbacks = new Map();
  let nextFrameId = 1;
  disguise.replace(G, 'requestAnimationFrame', function requestAnimationFrame(callback) {
    if (typeof callback !== 'function') throw new TypeError('requestAnimationFrame: callback is not a function');
    const id = nextFrameId++;
    frameCallbacks.set(id, callback);
    return id;
  });
  disguise.replace(G, 'cancelAnimationFrame', function cancelAnimationFrame(id) {
    frameCallbacks.delete(Number(id));
  });

  const idleCallbacks = new Map();
  let nextIdleId = 1;
  disguise.replace(G, 'requestIdleCallback', function requestIdleCallback(callback, options) {
    const id = nextIdleId++;
    const timeout = options && Number(options.timeout) > 0 ? clock.now() + Number(options.timeout) : Infinity;
    idleCallbacks.set(id, {callback, timeout});
    return id;
  });
  disguise.replace(G, 'cancelIdleCallback', function cancelIdleCallback(id) { idleCallbacks.delete(Number(id)); });

  // The frame callbacks requested so far, in one task.
  async function runFrameCallbacks() {
    const callbacks = frameCallbacks;
    frameCallbacks = new Map();
    if (callbacks.size === 0) return;
    await tasks.inTask(() => {
      for (const callback of callbacks.values()) {
        try {
          callback(clock.now());
        } catch (error) {
          tasks.report(error);
        }
      }
    });
  }
  // The idle callbacks requested so far, in one task.
  async function runIdleCallbacks() {
    if (idleCallbacks.size === 0) return;
    let left = idleBudgetMs;
    const deadline = {didTimeout: false, timeRemaining: () => Math.max(0, left--)};
    const due = [...idleCallbacks.entries()];
    idleCallbacks.clear();
    await tasks.inTask(() => {
      for (const [, entry] of due) {
        try {
          entry.callback(deadline);
        } catch (error) {
          tasks.report(error);
        }
      }
    });
  }
  return {
    runFrameCallbacks,
    runIdleCallbacks,
    drawing: () => frameCallbacks.size > 0,
    idle: () => idleCallbacks.size > 0,
  };
}
