// The browser's own functions and descriptors, taken before any page script
// runs. The page can replace anything its world offers later (a prototype's
// method, a global, a getter), so no part of the clock looks anything up
// there after this: methods are called through `apply` or the uncurried
// forms below, lists and records are null-prototype objects, and nothing is
// iterated with the page's iterators. A part that wraps interfaces of its
// own (a list of entry types, say) takes their methods from `G` when it is
// made, which is before any page script too; what another part replaces
// first (performance.now, Date) is taken here.
function captureBuiltins(G) {
  const {apply, construct} = G.Reflect;
  const O = G.Object;
  const getOwnPropertyDescriptor = O.getOwnPropertyDescriptor;
  const getPrototypeOf = O.getPrototypeOf;
  const setPrototypeOf = O.setPrototypeOf;
  // fn(self, ...args) for a method fn.
  const uncurry = (fn) => (self, ...args) => apply(fn, self, args);
  const getter = (proto, key) => {
    const d = getOwnPropertyDescriptor(proto, key);
    return d && d.get ? uncurry(d.get) : undefined;
  };
  const setter = (proto, key) => uncurry(getOwnPropertyDescriptor(proto, key).set);
  const typedArrayProto = getPrototypeOf(G.Uint8Array.prototype);
  const animationProto = G.Animation.prototype;
  const imageProto = G.HTMLImageElement.prototype;
  const scheduler = G.scheduler;
  const audio = G.BaseAudioContext;

  const real = {
    G,
    document: G.document,
    console: G.console,
    apply,
    construct,
    uncurry,
    defineProperty: O.defineProperty,
    getOwnPropertyDescriptor,
    getPrototypeOf,
    setPrototypeOf,
    ownKeys: G.Reflect.ownKeys,
    create: O.create,
    freeze: O.freeze,
    assign: O.assign,
    isPrototypeOf: uncurry(O.prototype.isPrototypeOf),
    // A list the page's Array.prototype cannot reach: no setter of an index
    // there sees what is stored in it.
    list: () => setPrototypeOf([], null),
    Number: G.Number,
    String: G.String,
    parseInt: G.parseInt,
    isFinite: G.Number.isFinite,
    floor: G.Math.floor,
    max: G.Math.max,
    min: G.Math.min,
    TypeError: G.TypeError,
    eval: G.eval,
    stringSlice: uncurry(G.String.prototype.slice),
    toLowerCase: uncurry(G.String.prototype.toLowerCase),
    JSONStringify: G.JSON.stringify,
    JSONParse: G.JSON.parse,
    debug: G.console.debug,
    functionToString: G.Function.prototype.toString,

    Promise: G.Promise,
    queueMicrotask: G.queueMicrotask,
    MessageChannel: G.MessageChannel,
    postMessage: uncurry(G.MessagePort.prototype.postMessage),
    setTimeout: G.setTimeout,
    requestAnimationFrame: G.requestAnimationFrame,
    requestIdleCallback: G.requestIdleCallback,
    MutationObserver: G.MutationObserver,
    observe: uncurry(G.MutationObserver.prototype.observe),

    WeakMap: G.WeakMap,
    weakMapGet: uncurry(G.WeakMap.prototype.get),
    weakMapSet: uncurry(G.WeakMap.prototype.set),
    weakMapHas: uncurry(G.WeakMap.prototype.has),
    weakMapDelete: uncurry(G.WeakMap.prototype.delete),
    WeakSet: G.WeakSet,
    weakSetAdd: uncurry(G.WeakSet.prototype.add),
    weakSetHas: uncurry(G.WeakSet.prototype.has),
    weakSetDelete: uncurry(G.WeakSet.prototype.delete),
    WeakRef: G.WeakRef,
    deref: uncurry(G.WeakRef.prototype.deref),

    Date: G.Date,
    dateNow: G.Date.now,
    dateToString: G.Date.prototype.toString,
    dateMonth: uncurry(G.Date.prototype.getMonth),
    dateDay: uncurry(G.Date.prototype.getDate),
    dateYear: uncurry(G.Date.prototype.getFullYear),
    dateHours: uncurry(G.Date.prototype.getHours),
    dateMinutes: uncurry(G.Date.prototype.getMinutes),
    dateSeconds: uncurry(G.Date.prototype.getSeconds),
    Performance: G.Performance,
    performance: G.performance,
    performanceNow: uncurry(G.Performance.prototype.now),
    timeOrigin: getter(G.Performance.prototype, 'timeOrigin'),
    Event: G.Event,
    AnimationTimeline: G.AnimationTimeline,
    BaseAudioContext: audio,
    audioCurrentTime: audio && getter(audio.prototype, 'currentTime'),
    OfflineAudioContext: G.OfflineAudioContext,

    Crypto: G.Crypto,
    getRandomValues: G.Crypto.prototype.getRandomValues,
    isView: G.ArrayBuffer.isView,
    Uint8Array: G.Uint8Array,
    typedArrayName: getter(typedArrayProto, G.Symbol.toStringTag),
    typedArrayBuffer: getter(typedArrayProto, 'buffer'),
    typedArrayByteOffset: getter(typedArrayProto, 'byteOffset'),
    typedArrayByteLength: getter(typedArrayProto, 'byteLength'),

    scheduler,
    Scheduler: scheduler && typeof scheduler.postTask === 'function' ? getPrototypeOf(scheduler) : undefined,

    Element: G.Element,
    attachShadow: G.Element.prototype.attachShadow,
    setAttribute: G.Element.prototype.setAttribute,
    addEventListener: G.EventTarget.prototype.addEventListener,
    removeEventListener: G.EventTarget.prototype.removeEventListener,
    documentGetAnimations: G.Document.prototype.getAnimations,
    shadowGetAnimations: G.ShadowRoot.prototype.getAnimations,
    animationProto,
    pause: animationProto.pause,
    play: animationProto.play,
    finish: animationProto.finish,
    animationCurrentTime: getter(animationProto, 'currentTime'),
    setAnimationCurrentTime: setter(animationProto, 'currentTime'),
    animationPlayState: getter(animationProto, 'playState'),
    animationPending: getter(animationProto, 'pending'),
    animationPlaybackRate: getter(animationProto, 'playbackRate'),
    animationEffect: getter(animationProto, 'effect'),
    getComputedTiming: uncurry(G.AnimationEffect.prototype.getComputedTiming),

    fonts: getter(G.Document.prototype, 'fonts'),
    fontsStatus: getter(G.FontFaceSet.prototype, 'status'),
    readyState: getter(G.Document.prototype, 'readyState'),
    images: getter(G.Document.prototype, 'images'),
    collectionLength: getter(G.HTMLCollection.prototype, 'length'),
    collectionItem: uncurry(G.HTMLCollection.prototype.item),
    nodeListLength: getter(G.NodeList.prototype, 'length'),
    nodeListItem: uncurry(G.NodeList.prototype.item),
    imageProto,
    imageComplete: getter(imageProto, 'complete'),
    imageCurrentSrc: getter(imageProto, 'currentSrc'),
    imageSrc: getter(imageProto, 'src'),
    imageLoading: getter(imageProto, 'loading'),
    imageSrcDesc: getOwnPropertyDescriptor(imageProto, 'src'),
    imageSrcsetDesc: getOwnPropertyDescriptor(imageProto, 'srcset'),
    XMLHttpRequest: G.XMLHttpRequest,
    xhrSend: G.XMLHttpRequest && G.XMLHttpRequest.prototype.send,
  };
  return O.freeze(setPrototypeOf(real, null));
}
