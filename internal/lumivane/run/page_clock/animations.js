// CSS animations and transitions and Web Animations (in shadow roots too),
// held paused by the clock and set from page time at each look, with the
// SVG timelines (`timelines.smil`) set at the same looks, and the events
// the looks owe the page (`timelines.events`) handed over before page time
// moves on.
function makeAnimations(real, clock, disguise, timelines) {
  const {smil, events} = timelines;
  const document = real.document;
  // Weak references to every shadow root the page attached.
  let shadowRoots = real.list();
  disguise.replace(real.Element.prototype, 'attachShadow', function attachShadow(init) {
    const root = real.apply(real.attachShadow, this, [init]);
    shadowRoots[shadowRoots.length] = new real.WeakRef(root);
    return root;
  });
  // Per animation the clock holds: its time when first seen, the page time
  // then, and whether the page itself paused it.
  const held = new real.WeakMap();
  // Animations the clock ran to their end, which stay ended.
  const ended = new real.WeakSet();
  disguise.replace(real.animationProto, 'pause', function pause() {
    const h = real.weakMapGet(held, this);
    if (h) h.pagePaused = true;
    return real.apply(real.pause, this, []);
  });
  disguise.replace(real.animationProto, 'play', function play() {
    const h = real.weakMapGet(held, this);
    const out = real.apply(real.play, this, []);
    if (h) {
      h.pagePaused = false;
      h.base = real.animationCurrentTime(this) || 0;
      h.at = clock.now();
    }
    return out;
  });
  // The document's animations and those of the shadow roots still alive,
  // each once.
  function allAnimations() {
    const list = real.list();
    const seen = new real.WeakSet();
    const add = (animations) => {
      for (let i = 0; i < animations.length; i++) {
        const a = animations[i];
        if (real.weakSetHas(seen, a)) continue;
        real.weakSetAdd(seen, a);
        list[list.length] = a;
      }
    };
    add(real.apply(real.documentGetAnimations, document, []));
    const alive = real.list();
    for (let i = 0; i < shadowRoots.length; i++) {
      const root = real.deref(shadowRoots[i]);
      if (root === undefined) continue;
      alive[alive.length] = shadowRoots[i];
      add(real.apply(real.shadowGetAnimations, root, []));
    }
    shadowRoots = alive;
    return list;
  }
  // Sets every animation from page time. Whether one still moves on its
  // own; the step then stops at the next frame rather than jumping ahead.
  function sync() {
    const now = clock.now();
    let moving = false;
    const list = allAnimations();
    for (let i = 0; i < list.length; i++) {
      const a = list[i];
      let h = real.weakMapGet(held, a);
      const state = real.animationPlayState(a);
      if (h === undefined) {
        if (state === 'idle' || real.weakSetHas(ended, a)) continue;
        if (state === 'paused' && !real.animationPending(a)) continue;  // the page's own pause
        // One first seen running or even finished began outside a step
        // (while the page loaded, or in real-time work), on the real clock:
        // in page time it has only just begun.
        h = {base: 0, at: now, pagePaused: false};
        real.weakMapSet(held, a, h);
        real.apply(real.pause, a, []);
      } else if (state === 'running') {
        // The page played it again through something else (reverse, a new
        // play of a CSS animation): time counts from here.
        h.base = real.animationCurrentTime(a) || 0;
        h.at = now;
        real.apply(real.pause, a, []);
      }
      if (h.pagePaused) continue;
      const rate = real.animationPlaybackRate(a);
      const t = h.base + (now - h.at) * rate;
      const effect = real.animationEffect(a);
      const end = effect ? real.getComputedTiming(effect).endTime : 0;
      if ((rate > 0 && real.isFinite(end) && t >= end) || (rate < 0 && t <= 0)) {
        real.weakMapDelete(held, a);
        real.weakSetAdd(ended, a);
        try {
          real.apply(real.finish, a, []);
        } catch (error) {
          // An animation that cannot finish stays where it is.
        }
        continue;
      }
      real.setAnimationCurrentTime(a, t > 0 ? t : 0);
      if (rate !== 0) moving = true;
    }
    events.look(list);
    if (smil.sync()) {
      moving = true;
      events.owe(now);
    }
    return moving;
  }

  let animating = true;
  // Holds what started since the last look at the page time.
  function hold() {
    animating = sync() || animating;
  }
  // Holds what the last task started, then has the browser hand the page
  // the animation events it owes at this page time; whether it waited for
  // a frame of the browser's.
  function settled() {
    hold();
    return events.deliver(hold);
  }
  // An animation that begins outside a step (while the page loads) runs on
  // the real clock until the driver next looks, and a starved machine can
  // let a short one run out unseen, its start event arriving with its end:
  // each change to the document has its new animations held at once.
  real.observe(new real.MutationObserver(() => hold()), document, {subtree: true, childList: true, attributes: true});
  return {
    sync,
    hold,
    settled,
    shadowRoots: () => shadowRoots,
    animating: () => animating,
    // A frame boundary's look decides whether anything still moves.
    setAnimating(moving) { animating = moving; },
  };
}
