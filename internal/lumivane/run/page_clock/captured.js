// The browser's own functions and descriptors, taken before any page script
// runs: the page can replace what its world offers later, and none of the
// clock's parts looks anything up there after this.
function captureBuiltins(G) {
  const getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
  const descriptor = (proto, key) => getOwnPropertyDescriptor(proto, key);
  const AnimationProto = Animation.prototype;
  return Object.freeze({
    G,
    Reflect,
    defineProperty: Object.defineProperty,
    getOwnPropertyDescriptor,
    Promise,
    Date,
    MessageChannel,
    debug: console.debug,
    JSONStringify: JSON.stringify,
    JSONParse: JSON.parse,
    documentGetAnimations: Document.prototype.getAnimations,
    shadowGetAnimations: ShadowRoot.prototype.getAnimations,
    attachShadow: Element.prototype.attachShadow,
    AnimationProto,
    pause: AnimationProto.pause,
    play: AnimationProto.play,
    finish: AnimationProto.finish,
    currentTimeDesc: descriptor(AnimationProto, 'currentTime'),
    playStateDesc: descriptor(AnimationProto, 'playState'),
    playbackRateDesc: descriptor(AnimationProto, 'playbackRate'),
    effectDesc: descriptor(AnimationProto, 'effect'),
    fontsDesc: descriptor(Document.prototype, 'fonts'),
    readyStateDesc: descriptor(Document.prototype, 'readyState'),
    imagesDesc: descriptor(Document.prototype, 'images'),
    completeDesc: descriptor(HTMLImageElement.prototype, 'complete'),
    srcDesc: descriptor(HTMLImageElement.prototype, 'src'),
    srcsetDesc: descriptor(HTMLImageElement.prototype, 'srcset'),
    setAttribute: Element.prototype.setAttribute,
    addEventListener: EventTarget.prototype.addEventListener,
    requestIdleCallback: G.requestIdleCallback,
    setTimeout: G.setTimeout,
    requestAnimationFrame: G.requestAnimationFrame,
    functionToString: Function.prototype.toString,
    document: G.document,
  });
}
