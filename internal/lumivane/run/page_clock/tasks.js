// Tasks of the page's own, run when the clock says: each callback runs in a
// task of its own, as the browser's timers do, so its promise reactions run
// before the next one begins.
function makeTasks(real) {
  const channel = new real.MessageChannel();
  const port = channel.port2;
  // Jobs in order; `head` is the next to run.
  let queue = real.list();
  let head = 0;
  channel.port1.onmessage = () => {
    if (head >= queue.length) return;
    const job = queue[head];
    queue[head++] = undefined;
    if (head === queue.length) {
      queue = real.list();
      head = 0;
    }
    job();
  };
  function post(job) {
    queue[queue.length] = job;
    real.postMessage(port, 0);
  }
  // Reported as an uncaught exception, as the browser would.
  function report(error) {
    real.apply(real.queueMicrotask, real.G, [() => { throw error; }]);
  }
  // Runs `fn` in a task, then `after` (if given) in a second task, when
  // everything the first one queued has run; the promise resolves then.
  function inTask(fn, after) {
    return new real.Promise((resolve) => {
      post(() => {
        try {
          fn();
        } catch (error) {
          report(error);
        }
      });
      post(() => {
        if (after) after();
        resolve();
      });
    });
  }
  return {inTask, report};
}
