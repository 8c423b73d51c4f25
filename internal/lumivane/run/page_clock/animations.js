// CSS animations and transitions and Web Animations (in shadow roots too),
// held paused by the clock and set from page time at each look.
function makeAnimations(real, clock, disguise) {
  const R = real.Reflect;
  const document = real.document;
  const shadowRoots = [];
  disguise.replace(Element.prototype, 'attachShadow', function attachShadow(init) {
    const root = R.apply(real.attachShadow, this, [init]);
    shadowRoots.push(new WeakRef(root));
    return root;
  });
  // Per animation the clock holds: its time when first seen, the page time
  // then, and whether the page itself paused it.
  const held = new WeakMap();
  // Animations the clock ran to their end, which stay ended.
  const ended = new WeakSet();
  disguise.replace(real.AnimationProto, 'pause', function pause() {
    const h = held.get(this);
    if (h) h.pagePaused = true;
    return R.apply(real.pause, this, []);
  });
  disguise.replace(real.AnimationProto, 'play', function play() {
    const h = held.get(this);
    const out = R.apply(real.play, this, []);
    if (h) {
      h.pagePaused = false;
      h.base = real.currentTimeDesc.get.call(this) || 0;
      h.at = clock.now();
    }
    return out;
  });
  function allAnimations() {
    const list = new Set(R.apply(real.documentGetAnimations, document, []));
    for (let i = shadowRoots.length - 1; i >= 0; i--) {
      const root = shadowRoots[i].deref();
      if (root === undefined) {
        shadowRoots.splice(i, 1);
        continue;
      }
      for (const a of R.apply(real.shadowGetAnimations, root, [])) list.add(a);
    }
    return list;
  }
  // Sets every animation from page time. Whether one still moves on its
  // own; the step then stops at the next frame rather than jumping ahead.
  function sync() {
    const now = clock.now();
    let moving = false;
    for (const a of allAnimations()) {
      let h = held.get(a);
      const state = real.playStateDesc.get.call(a);
      if (h === undefined) {
        if (state === 'idle' || ended.has(a)) continue;
        if (state === 'paused' && !a.pending) continue;  // the page's own pause
        // One first seen running or even finished began outside a step
        // (while the page loaded, or in real-time work), on the real clock:
        // in page time it has only just begun.
        h = {base: 0, at: now, pagePaused: false};
        held.set(a, h);
        R.apply(real.pause, a, []);
      } else if (state === 'running') {
        // The page played it again through something else (reverse, a new
        // play of a CSS animation): time counts from here.
        h.base = real.currentTimeDesc.get.call(a) || 0;
        h.at = now;
        R.apply(real.pause, a, []);
      }
      if (h.pagePaused) continue;
      const rate = real.playbackRateDesc.get.call(a);
      const t = h.base + (now - h.at) * rate;
      const effect = real.effectDesc.get.call(a);
      const end = effect ? effect.getComputedTiming().endTime : 0;
      if ((rate > 0 && Number.isFinite(end) && t >= end) || (rate < 0 && t <= 0)) {
        held.delete(a);
        ended.add(a);
        try {
          R.apply(real.finish, a, []);
        } catch (error) {
          // An animation that cannot finish stays where it is.
        }
        continue;
      }
      real.currentTimeDesc.set.call(a, Math.max(0, t));
      if (rate !== 0) moving = true;
    }
    return moving;
  }

  let animating = true;
  // Holds what started since the last look at the page time; whether
  // anything moves on its own.
  function hold() {
    animating = sync() || animating;
    return animating;
  }
  // An animation that begins outside a step (while the page loads) runs on
  // the real clock until the driver next looks, and a starved machine can
  // let a short one run out unseen, its start event arriving with its end:
  // each change to the document has its new animations held at once.
  new MutationObserver(hold).observe(document, {subtree: true, childList: true, attributes: true});
  return {
    sync,
    hold,
    animating: () => animating,
    // A frame boundary's look decides whether anything still moves.
    setAnimating(moving) { animating = moving; },
  };
}
