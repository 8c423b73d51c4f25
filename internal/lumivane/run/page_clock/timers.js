// The page's timers on page time: setTimeout, setInterval, their clearing,
// and scheduler.postTask's delay. Nothing runs by itself: the stepping
// driver asks for the next timer due and runs it.
function makeTimers(real, clock, disguise, tasks) {
  const R = real.Reflect;
  const G = real.G;
  const timers = new Map();
  let nextTimerId = 1;
  let sequence = 0;
  let nesting = 0;
  function callable(handler) {
    if (typeof handler === 'function') return handler;
    const code = String(handler);
    return () => (0, eval)(code);
  }
  function arm(handler, delay, args, repeat) {
    const id = nextTimerId++;
    let ms = Number(delay);
    if (!(ms > 0)) ms = 0;
    // The browser's clamp of deeply nested timers, which also keeps a
    // zero-delay chain moving through page time.
    if (nesting >= 5 && ms < 4) ms = 4;
    timers.set(id, {id, due: clock.now() + ms, ms, fn: callable(handler), args, repeat, order: sequence++,
      level: nesting + 1});
    return id;
  }
  disguise.replace(G, 'setTimeout', function setTimeout(handler, delay, ...args) {
    return arm(handler, delay, args, false);
  });
  disguise.replace(G, 'setInterval', function setInterval(handler, delay, ...args) {
    return arm(handler, delay, args, true);
  });
  disguise.replace(G, 'clearTimeout', function clearTimeout(id) { timers.delete(Number(id)); });
  disguise.replace(G, 'clearInterval', function clearInterval(id) { timers.delete(Number(id)); });

  if (G.scheduler && typeof G.scheduler.postTask === 'function') {
    const Scheduler = Object.getPrototypeOf(G.scheduler);
    const realPostTask = Scheduler.postTask;
    disguise.replace(Scheduler, 'postTask', function postTask(callback, options) {
      const delay = options && Number(options.delay) > 0 ? Number(options.delay) : 0;
      if (delay === 0) return R.apply(realPostTask, this, [callback, options]);
      const rest = Object.assign({}, options, {delay: 0});
      return new real.Promise((resolve, reject) => {
        arm(() => R.apply(realPostTask, this, [callback, rest]).then(resolve, reject), delay, [], false);
      });
    });
  }

  // The timer due first at or before `limit` (page ms), in the order they
  // were armed among those due together; null for none.
  function next(limit) {
    let best = null;
    for (const t of timers.values()) {
      if (t.due <= limit && (best === null || t.due < best.due || (t.due === best.due && t.order < best.order))) {
        best = t;
      }
    }
    return best;
  }
  // Runs timer `t` (from `next`) in a task of its own, page time standing at
  // its due time; an interval is armed again first.
  function run(t) {
    if (t.repeat) {
      t.due = clock.now() + Math.max(t.ms, nesting >= 5 ? 4 : 1);
      t.order = sequence++;
    } else {
      timers.delete(t.id);
    }
    return tasks.inTask(() => {
      nesting = t.level;
      try {
        R.apply(t.fn, G, t.args);
      } finally {
        nesting = 0;
      }
    });
  }
  return {next, run};
}
