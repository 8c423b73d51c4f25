// Tasks of the page's own, run when the clock says: each callback runs in a
// task of its own, as the browser's timers do, so its promise reactions run
// before the next one begins.
function makeTasks(real) {
  const channel = new real.MessageChannel();
  const taskQueue = [];
  channel.port1.onmessage = () => {
    const job = taskQueue.shift();
    if (job) job();
  };
  // Reported as an uncaught exception, as the browser would.
  function report(error) {
    queueMicrotask(() => { throw error; });
  }
  // Runs `fn` in a task; the promise resolves in a second task, when
  // everything the first one queued has run.
  function inTask(fn) {
    return new real.Promise((resolve) => {
      taskQueue.push(() => {
        try {
          fn();
        } catch (error) {
          report(error);
        }
      });
      taskQueue.push(resolve);
      channel.port2.postMessage(0);
      channel.port2.postMessage(0);
    });
  }
  return {inTask, report};
}
