// The events of animations (animationstart, -iteration, -end, -cancel;
// transitionrun, -start, -end, -cancel; an Animation's finish and cancel;
// SVG's beginEvent, repeatEvent, endEvent) reach the page at page times of
// their own. The browser dispatches them at its next rendering update, in
// real time: left alone, one caused at a frame boundary reaches the page
// 0 ms later on a busy machine and a frame or two later on a quiet one.
// So wherever a look may have owed the page such an event (an animation
// appeared, changed phase or iteration, finished, or went away) the clock
// waits for the browser's next frame before page time moves: the browser
// dispatches what it owes in that frame, before its frame callbacks, and
// the page receives each event at the page time of the change that caused
// it, in the browser's own order.
function makeAnimationEvents(real) {
  const G = real.G;
  // A handler that starts another animation owes another frame; a page
  // that does so in every handler cannot hold the clock for more than
  // this many frames at one page time.
  const MAX_FRAMES = 8;
  // The longest one wait for the browser's frame lasts, so a browser that
  // renders nothing (throttled) cannot stop the clock. Long beside the
  // drawing step's wait: a frame that comes later than this lets the
  // events land at a later page time.
  const WAIT_MS = 1000;

  // What each animation showed at the look it was last seen in: its play
  // state, phase and iteration, the things its events tell.
  const shown = new real.WeakMap();
  let looks = 0;
  let listedLastLook = 0;
  let owed = false;

  function stateOf(animation) {
    const state = real.animationPlayState(animation);
    const effect = real.animationEffect(animation);
    if (!effect) return state;
    // A dictionary the browser makes: its members are its own.
    const t = real.getComputedTiming(effect);
    const phase = t.progress !== null ? 'active' : t.localTime !== null && t.localTime < t.delay ? 'before' : 'after';
    return state + ' ' + phase + ' ' + t.currentIteration;
  }
  // `animations` (a list, each once, after their times were set): notes
  // whether the browser now owes the page events.
  function look(animations) {
    const previous = looks++;
    let stillListed = 0;
    for (let i = 0; i < animations.length; i++) {
      const a = animations[i];
      const state = stateOf(a);
      const last = real.weakMapGet(shown, a);
      if (last !== undefined && last.look === previous) stillListed++;
      if (last === undefined || last.look !== previous || last.state !== state) owed = true;
      real.weakMapSet(shown, a, {look: looks, state});
    }
    // One no longer listed was cancelled, or ended and let go.
    if (stillListed < listedLastLook) owed = true;
    listedLastLook = animations.length;
  }
  // A timeline the clock cannot compare (an SVG root's, whose elements
  // begin, repeat and end as it moves) owes events once per page time `at`.
  let owedAt = -1;
  function owe(at) {
    if (at === owedAt) return;
    owedAt = at;
    owed = true;
  }
  function browserFrame() {
    return new real.Promise((resolve) => {
      real.apply(real.requestAnimationFrame, G, [resolve]);
      real.apply(real.setTimeout, G, [resolve, WAIT_MS]);
    });
  }
  // Waits while the browser owes the page events; whether it waited.
  // `relook()` looks again: the handlers may have changed what animates.
  async function deliver(relook) {
    let frames = 0;
    while (owed && frames < MAX_FRAMES) {
      owed = false;
      await browserFrame();
      frames++;
      relook();
    }
    owed = false;
    return frames > 0;
  }
  return {look, owe, deliver};
}
