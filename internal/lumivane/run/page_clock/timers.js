// The page's timers on page time: setTimeout, setInterval, their clearing,
// and scheduler.postTask's delay. Nothing runs by itself: the stepping
// driver asks for the next timer due and runs it.
function makeTimers(real, clock, disguise, tasks) {
  const G = real.G;
  // A timer armed this deep in a chain of timers (each armed by the one
  // before; an interval's runs count as such a chain) waits at least
  // CLAMP_MS. Levels count from 1 for a timer armed outside any timer;
  // the browser clamps from level 7 on: a 0 ms interval runs six times
  // at once, then every 4 ms (250 times a second).
  const CLAMP_LEVEL = 7;
  const CLAMP_MS = 4;
  // Timer id -> timer, with no prototype the page could reach.
  const timers = real.create(null);
  let nextTimerId = 1;
  let sequence = 0;
  // The nesting level of the timer whose task runs now, 0 outside one.
  let nesting = 0;

  // A delay as the browser converts it: to a number, then to a 32-bit signed
  // integer (2^32 + 5 is 5, 2^31 is negative; NaN and Infinity are 0), and
  // nothing below zero.
  function delayMs(delay) {
    const ms = +delay | 0;
    return ms < 0 ? 0 : ms;
  }
  function clamped(ms, level) {
    return level >= CLAMP_LEVEL && ms < CLAMP_MS ? CLAMP_MS : ms;
  }
  function callable(handler) {
    if (typeof handler === 'function') return handler;
    const code = real.String(handler);
    const indirectEval = real.eval;
    return () => indirectEval(code);
  }
  function arm(handler, delay, args, repeat) {
    // The browser converts the handler first, then the delay.
    const fn = callable(handler);
    const ms = delayMs(delay);
    const level = nesting + 1;
    const id = nextTimerId++;
    timers[id] = {id, due: clock.now() + clamped(ms, level), ms, fn, args, repeat, order: sequence++, level};
    return id;
  }
  function clear(id) {
    delete timers[+id | 0];
  }
  disguise.replace(G, 'setTimeout', function setTimeout(handler, delay, ...args) {
    return arm(handler, delay, args, false);
  });
  disguise.replace(G, 'setInterval', function setInterval(handler, delay, ...args) {
    return arm(handler, delay, args, true);
  });
  disguise.replace(G, 'clearTimeout', function clearTimeout(id) { clear(id); });
  disguise.replace(G, 'clearInterval', function clearInterval(id) { clear(id); });

  if (real.Scheduler) {
    const realPostTask = real.Scheduler.postTask;
    disguise.replace(real.Scheduler, 'postTask', function postTask(callback, options) {
      const delay = options ? real.Number(options.delay) : 0;
      if (!(delay > 0)) return real.apply(realPostTask, this, [callback, options]);
      const rest = real.assign(real.create(null), options);
      rest.delay = 0;
      const scheduler = this;
      return new real.Promise((resolve, reject) => {
        arm(async () => {
          try {
            resolve(await real.apply(realPostTask, scheduler, [callback, rest]));
          } catch (error) {
            reject(error);
          }
        }, delay, real.list(), false);
      });
    });
  }

  // The timer due first at or before `limit` (page ms), in the order they
  // were armed among those due together; null for none.
  function next(limit) {
    let best = null;
    for (const id in timers) {
      const t = timers[id];
      if (t.due <= limit && (best === null || t.due < best.due || (t.due === best.due && t.order < best.order))) {
        best = t;
      }
    }
    return best;
  }
  // Runs timer `t` (from `next`) in a task of its own, page time standing at
  // its due time; an interval is armed again first, one level deeper. The
  // task's promise reactions run at its level too.
  function run(t) {
    const level = t.level;
    if (t.repeat) {
      t.level = level + 1;
      t.due = clock.now() + clamped(t.ms, t.level);
      t.order = sequence++;
    } else {
      delete timers[t.id];
    }
    return tasks.inTask(() => {
      nesting = level;
      real.apply(t.fn, G, t.args);
    }, () => {
      nesting = 0;
    });
  }
  // A timer of the clock's own on page time (`fn` after `ms`), run as the
  // page's are.
  function after(fn, ms) {
    return arm(fn, ms, real.list(), false);
  }
  return {next, run, after};
}
