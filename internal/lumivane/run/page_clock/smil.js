// SVG animations (<animate>, <animateTransform>, <animateMotion>, <set>) on
// page time. Each outermost <svg> has a timeline of its own that the browser
// advances in real time; the clock pauses it when first seen and sets its
// time from page time, counted from then, as it does for CSS animations.
// `shadowRoots()` gives WeakRefs to the shadow roots the page attached
// (open and closed), which the document's own lookups do not reach.
function makeSmil(real, clock, disguise, shadowRoots) {
  const G = real.G;
  const SVGRoot = G.SVGSVGElement && G.SVGSVGElement.prototype;
  if (!SVGRoot || typeof SVGRoot.setCurrentTime !== 'function') return {sync: () => false};
  const realPauseAnimations = SVGRoot.pauseAnimations;
  const realAnimationsPaused = SVGRoot.animationsPaused;
  const realSetCurrentTime = SVGRoot.setCurrentTime;
  const realGetCurrentTime = SVGRoot.getCurrentTime;
  const ownerSVG = real.getOwnPropertyDescriptor(G.SVGElement.prototype, 'ownerSVGElement').get;
  const byTagNS = G.Document.prototype.getElementsByTagNameNS;
  const fragmentQueryAll = G.DocumentFragment.prototype.querySelectorAll;
  const elementQuery = G.Element.prototype.querySelector;
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const ANIMATION_ELEMENTS = 'animate, animateTransform, animateMotion, set, animateColor';
  const document = real.document;
  // Per root the clock holds: its time (s) when the page last set or resumed
  // it, the page time (ms) then, and whether the page itself paused it.
  const held = new real.WeakMap();
  let roots = null;  // the document's <svg> elements, a live list

  function hold(svg) {
    let h = real.weakMapGet(held, svg);
    if (h !== undefined) return h;
    // One that ran before it was seen (while the page loaded) has only just
    // begun in page time; one the page had paused stays where the page left it.
    const pagePaused = real.apply(realAnimationsPaused, svg, []);
    h = {base: pagePaused ? real.apply(realGetCurrentTime, svg, []) : 0, at: clock.now(), pagePaused};
    real.weakMapSet(held, svg, h);
    real.apply(realPauseAnimations, svg, []);
    if (!pagePaused) real.apply(realSetCurrentTime, svg, [0]);
    return h;
  }
  // The page's own pause, resume and seek move what the clock holds, not
  // the timeline, which stays paused.
  function restart(svg, h, pagePaused) {
    h.base = real.apply(realGetCurrentTime, svg, []);
    h.at = clock.now();
    h.pagePaused = pagePaused;
  }
  disguise.replace(SVGRoot, 'pauseAnimations', function pauseAnimations() {
    const h = hold(this);
    if (!h.pagePaused) restart(this, h, true);
  });
  disguise.replace(SVGRoot, 'unpauseAnimations', function unpauseAnimations() {
    const h = hold(this);
    if (h.pagePaused) restart(this, h, false);
  });
  disguise.replace(SVGRoot, 'animationsPaused', function animationsPaused() {
    return hold(this).pagePaused;
  });
  disguise.replace(SVGRoot, 'setCurrentTime', function setCurrentTime(seconds) {
    const h = hold(this);
    real.apply(realSetCurrentTime, this, [seconds]);
    restart(this, h, h.pagePaused);
  });

  // Sets one outermost root's time; whether it has animations that move.
  function syncRoot(svg) {
    // A nested <svg> shares its outermost root's timeline.
    if (real.apply(ownerSVG, svg, []) !== null) return false;
    const h = hold(svg);
    if (h.pagePaused) return false;
    real.apply(realSetCurrentTime, svg, [h.base + (clock.now() - h.at) / 1000]);
    return real.apply(elementQuery, svg, [ANIMATION_ELEMENTS]) !== null;
  }
  // Sets every root's time from page time; whether one of them animates, so
  // the step stops at the next frame rather than jumping ahead.
  function sync() {
    if (roots === null) roots = real.apply(byTagNS, document, [SVG_NS, 'svg']);
    let moving = false;
    for (let i = 0, n = real.collectionLength(roots); i < n; i++) {
      if (syncRoot(real.collectionItem(roots, i))) moving = true;
    }
    const shadows = shadowRoots();
    for (let i = 0; i < shadows.length; i++) {
      const root = real.deref(shadows[i]);
      if (root === undefined) continue;
      const inside = real.apply(fragmentQueryAll, root, ['svg']);
      for (let j = 0, n = real.nodeListLength(inside); j < n; j++) {
        if (syncRoot(real.nodeListItem(inside, j))) moving = true;
      }
    }
    return moving;
  }
  return {sync};
}
