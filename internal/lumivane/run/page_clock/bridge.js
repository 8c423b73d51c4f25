// The game's bridge under the stepped clock. A message ends the step after
// its task: the driver judges it, and takes an event's frame, while page
// time stands still. An `event` message returns a promise resolved once the
// driver has taken the frame of that state.
function makeBridge(real) {
  const G = real.G;
  // Messages sent in the task running now (reset by the stepping driver).
  let messagesThisTask = 0;
  // Messages sent by real-time work between steps: the driver may have
  // decided on its next step before they reached it.
  let messagesOutside = 0;
  let stepping = false;
  let readySent = false;
  let waitingForFrame = real.list();
  const resolved = real.Promise.resolve();
  real.defineProperty(G, '__quillfernBrowserControl', {writable: false, configurable: false, value: (value) => {
    const text = real.JSONStringify(value);
    G.__quillfernBrowserNative(text);
    messagesThisTask++;
    if (!stepping) messagesOutside++;
    let type;
    try {
      type = real.JSONParse(text).type;
    } catch (error) {
      return resolved;
    }
    if (type === 'ready') readySent = true;
    if (type !== 'event') return resolved;
    return new real.Promise((resolve) => {
      waitingForFrame[waitingForFrame.length] = resolve;
    });
  }});
  return {
    beginTask() { messagesThisTask = 0; },
    sentThisTask: () => messagesThisTask > 0,
    // Whether messages came between steps, said once.
    takeOutside() {
      const any = messagesOutside > 0;
      messagesOutside = 0;
      return any;
    },
    setStepping(on) { stepping = on; },
    readySent: () => readySent,
    // The frame of every event sent so far is taken.
    framed() {
      const waiting = waitingForFrame;
      waitingForFrame = real.list();
      for (let i = 0; i < waiting.length; i++) waiting[i]();
    },
  };
}
