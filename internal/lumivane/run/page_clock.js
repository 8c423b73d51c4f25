// The page's clock under a stepped run: page time advances only when the
// driver steps it, so the same build presents the same pictures at the same
// page times on any machine. Runs before the page's own scripts, in the
// page's world; the controls it hands to the driver stay in this closure and
// reach the driver only through a console message that the page cannot read.
// The worker replaces the three placeholders: the seed (32 hexadecimal
// digits), the marker of the hand-over message, and the frame interval.
(() => {
  'use strict';
  // Frames inside the page keep the real clock: only the top document's
  // pictures are judged, and one set of controls steps one document.
  if (globalThis.top !== globalThis) return;
  const SEED = '@SEED@';
  const MARKER = '@MARKER@';
  const FRAME_MS = Number('@FRAME_MS@');
  // The page's calendar starts at the same instant in every run.
  const EPOCH_MS = 1767225600000;
  // Idle callbacks see a deadline that shrinks by 1 ms a read: a loop that
  // works while time remains ends without a real clock.
  const IDLE_BUDGET_MS = 50;
  // The longest a drawing step waits for the browser's own frame (below).
  const BROWSER_FRAME_WAIT_MS = 100;
  // A step runs at most this many of the page's timers: a page that keeps
  // re-arming zero-delay timers cannot hold a step forever.
  const MAX_TASKS_PER_STEP = 10000;
  // Real milliseconds a loading page must stay without pending work before
  // its time moves.
  const SETTLE_MS = 30;

  const G = globalThis;
  const R = Reflect;
  const defineProperty = Object.defineProperty;
  const getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
  const RealPromise = Promise;
  const RealDate = Date;
  const RealMessageChannel = MessageChannel;
  const realDebug = console.debug;
  const realJSONStringify = JSON.stringify;
  const realJSONParse = JSON.parse;
  const realDocumentGetAnimations = Document.prototype.getAnimations;
  const realShadowGetAnimations = ShadowRoot.prototype.getAnimations;
  const realAttachShadow = Element.prototype.attachShadow;
  const AnimationProto = Animation.prototype;
  const realPause = AnimationProto.pause;
  const realPlay = AnimationProto.play;
  const realFinish = AnimationProto.finish;
  const currentTimeDesc = getOwnPropertyDescriptor(AnimationProto, 'currentTime');
  const playStateDesc = getOwnPropertyDescriptor(AnimationProto, 'playState');
  const playbackRateDesc = getOwnPropertyDescriptor(AnimationProto, 'playbackRate');
  const effectDesc = getOwnPropertyDescriptor(AnimationProto, 'effect');
  const fontsDesc = getOwnPropertyDescriptor(Document.prototype, 'fonts');
  const readyStateDesc = getOwnPropertyDescriptor(Document.prototype, 'readyState');
  const imagesDesc = getOwnPropertyDescriptor(Document.prototype, 'images');
  const completeDesc = getOwnPropertyDescriptor(HTMLImageElement.prototype, 'complete');
  const srcDesc = getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
  const srcsetDesc = getOwnPropertyDescriptor(HTMLImageElement.prototype, 'srcset');
  const realSetAttribute = Element.prototype.setAttribute;
  const realAddEventListener = EventTarget.prototype.addEventListener;
  const realRequestIdleCallback = G.requestIdleCallback;
  const realSetTimeout = G.setTimeout;
  const realRequestAnimationFrame = G.requestAnimationFrame;
  const realFunctionToString = Function.prototype.toString;

  let now = 0;  // page milliseconds since the navigation began
  let sequence = 0;

  // ---- functions that look like the browser's own ----------------------

  const disguised = new WeakMap();
  function disguise(fake, name) {
    disguised.set(fake, 'function ' + name + '() { [native code] }');
    defineProperty(fake, 'name', {value: name, configurable: true});
    return fake;
  }
  function replace(target, key, fake) {
    const d = getOwnPropertyDescriptor(target, key);
    if (d === undefined) return;
    disguise(fake, key);
    if ('value' in d) {
      defineProperty(target, key, {value: fake, writable: d.writable, enumerable: d.enumerable,
        configurable: d.configurable});
    }
  }
  function replaceGetter(target, key, get) {
    const d = getOwnPropertyDescriptor(target, key);
    if (d === undefined || d.get === undefined) return;
    disguise(get, 'get ' + key);
    defineProperty(target, key, {get, set: d.set, enumerable: d.enumerable, configurable: d.configurable});
  }
  replace(Function.prototype, 'toString', function toString() {
    const shown = disguised.get(this);
    return shown !== undefined ? shown : R.apply(realFunctionToString, this, []);
  });

  // ---- seeded randomness -------------------------------------------------

  const seedWords = [0, 1, 2, 3].map((i) => parseInt(SEED.slice(i * 8, i * 8 + 8), 16) >>> 0);
  let [ra, rb, rc, rd] = seedWords;
  function next32() {
    // sfc32: small, fast and good enough for a game's shuffles.
    const t = (((ra + rb) >>> 0) + rd) >>> 0;
    rd = (rd + 1) >>> 0;
    ra = rb ^ (rb >>> 9);
    rb = (rc + (rc << 3)) >>> 0;
    rc = ((rc << 21) | (rc >>> 11)) >>> 0;
    rc = (rc + t) >>> 0;
    return t;
  }
  for (let i = 0; i < 16; i++) next32();
  replace(Math, 'random', function random() {
    return ((next32() >>> 5) * 67108864 + (next32() >>> 6)) / 9007199254740992;
  });
  const realGetRandomValues = Crypto.prototype.getRandomValues;
  replace(Crypto.prototype, 'getRandomValues', function getRandomValues(array) {
    // The browser's own checks: the type and the 65536-byte quota.
    if (array === null || typeof array !== 'object' || !ArrayBuffer.isView(array) ||
        array instanceof Float32Array || array instanceof Float64Array || array instanceof DataView) {
      return R.apply(realGetRandomValues, this, [array]);
    }
    if (array.byteLength > 65536) return R.apply(realGetRandomValues, this, [array]);
    const bytes = new Uint8Array(array.buffer, array.byteOffset, array.byteLength);
    for (let i = 0; i < bytes.length; i += 4) {
      const w = next32();
      for (let j = 0; j < 4 && i + j < bytes.length; j++) bytes[i + j] = (w >>> (j * 8)) & 255;
    }
    return array;
  });
  replace(Crypto.prototype, 'randomUUID', function randomUUID() {
    const b = new Uint8Array(16);
    for (let i = 0; i < 16; i += 4) {
      const w = next32();
      for (let j = 0; j < 4; j++) b[i + j] = (w >>> (j * 8)) & 255;
    }
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    const h = Array.from(b, (x) => (x < 16 ? '0' : '') + x.toString(16)).join('');
    return h.slice(0, 8) + '-' + h.slice(8, 12) + '-' + h.slice(12, 16) + '-' + h.slice(16, 20) + '-' + h.slice(20);
  });

  // ---- time ----------------------------------------------------------------

  function FakeDate(...args) {
    if (new.target === undefined) return R.apply(RealDate.prototype.toString, new RealDate(EPOCH_MS + Math.floor(now)), []);
    return R.construct(RealDate, args.length === 0 ? [EPOCH_MS + Math.floor(now)] : args, new.target);
  }
  disguise(FakeDate, 'Date');
  defineProperty(FakeDate, 'prototype', {value: RealDate.prototype, writable: false});
  defineProperty(FakeDate, 'name', {value: 'Date'});
  defineProperty(FakeDate, 'length', {value: 7});
  FakeDate.now = disguise(function () { return EPOCH_MS + Math.floor(now); }, 'now');
  FakeDate.parse = RealDate.parse;
  FakeDate.UTC = RealDate.UTC;
  defineProperty(RealDate.prototype, 'constructor', {value: FakeDate, writable: true, configurable: true});
  defineProperty(G, 'Date', {value: FakeDate, writable: true, configurable: true, enumerable: false});

  replace(Performance.prototype, 'now', function () { return now; });
  replaceGetter(Performance.prototype, 'timeOrigin', function () { return EPOCH_MS; });
  replaceGetter(Event.prototype, 'timeStamp', function () { return now; });
  replaceGetter(AnimationTimeline.prototype, 'currentTime', function () { return now; });
  const audioStart = new WeakMap();
  const baseAudio = G.BaseAudioContext;
  const realAudioTime = baseAudio && getOwnPropertyDescriptor(baseAudio.prototype, 'currentTime');
  if (realAudioTime) {
    replaceGetter(baseAudio.prototype, 'currentTime', function () {
      if (G.OfflineAudioContext && this instanceof G.OfflineAudioContext) return R.apply(realAudioTime.get, this, []);
      if (!audioStart.has(this)) audioStart.set(this, now);
      return (now - audioStart.get(this)) / 1000;
    });
  }

  // ---- the page's tasks, run when the driver steps ------------------------

  // Each callback runs in a task of its own, as the browser's timers do:
  // its promise reactions run before the next one begins.
  const channel = new RealMessageChannel();
  const taskQueue = [];
  channel.port1.onmessage = () => {
    const job = taskQueue.shift();
    if (job) job();
  };
  function inTask(fn) {
    return new RealPromise((resolve) => {
      taskQueue.push(() => {
        try {
          fn();
        } catch (error) {
          // Reported as an uncaught exception, as the browser would.
          queueMicrotask(() => { throw error; });
        }
      });
      // A second task: everything the first one queued has run by then.
      taskQueue.push(resolve);
      channel.port2.postMessage(0);
      channel.port2.postMessage(0);
    });
  }

  const timers = new Map();
  let nextTimerId = 1;
  let nesting = 0;
  function callable(handler) {
    if (typeof handler === 'function') return handler;
    const code = String(handler);
    return () => (0, eval)(code);
  }
  function arm(handler, delay, args, repeat) {
    const id = nextTimerId++;
    let ms = Number(delay);
    if (!(ms > 0)) ms = 0;
    // The browser's clamp of deeply nested timers, which also keeps a
    // zero-delay chain moving through page time.
    if (nesting >= 5 && ms < 4) ms = 4;
    timers.set(id, {id, due: now + ms, ms, fn: callable(handler), args, repeat, order: sequence++, level: nesting + 1});
    return id;
  }
  replace(G, 'setTimeout', function setTimeout(handler, delay, ...args) { return arm(handler, delay, args, false); });
  replace(G, 'setInterval', function setInterval(handler, delay, ...args) { return arm(handler, delay, args, true); });
  replace(G, 'clearTimeout', function clearTimeout(id) { timers.delete(Number(id)); });
  replace(G, 'clearInterval', function clearInterval(id) { timers.delete(Number(id)); });

  let frameCallbacks = new Map();
  let nextFrameId = 1;
  replace(G, 'requestAnimationFrame', function requestAnimationFrame(callback) {
    if (typeof callback !== 'function') throw new TypeError('requestAnimationFrame: callback is not a function');
    const id = nextFrameId++;
    frameCallbacks.set(id, callback);
    return id;
  });
  replace(G, 'cancelAnimationFrame', function cancelAnimationFrame(id) { frameCallbacks.delete(Number(id)); });

  const idleCallbacks = new Map();
  let nextIdleId = 1;
  replace(G, 'requestIdleCallback', function requestIdleCallback(callback, options) {
    const id = nextIdleId++;
    const timeout = options && Number(options.timeout) > 0 ? now + Number(options.timeout) : Infinity;
    idleCallbacks.set(id, {callback, timeout});
    return id;
  });
  replace(G, 'cancelIdleCallback', function cancelIdleCallback(id) { idleCallbacks.delete(Number(id)); });

  if (G.scheduler && typeof G.scheduler.postTask === 'function') {
    const Scheduler = Object.getPrototypeOf(G.scheduler);
    const realPostTask = Scheduler.postTask;
    replace(Scheduler, 'postTask', function postTask(callback, options) {
      const delay = options && Number(options.delay) > 0 ? Number(options.delay) : 0;
      if (delay === 0) return R.apply(realPostTask, this, [callback, options]);
      const rest = Object.assign({}, options, {delay: 0});
      return new RealPromise((resolve, reject) => {
        arm(() => R.apply(realPostTask, this, [callback, rest]).then(resolve, reject), delay, [], false);
      });
    });
  }

  // ---- animations, set from page time -------------------------------------

  const shadowRoots = [];
  replace(Element.prototype, 'attachShadow', function attachShadow(init) {
    const root = R.apply(realAttachShadow, this, [init]);
    shadowRoots.push(new WeakRef(root));
    return root;
  });
  // Per animation the clock holds: its time when first seen, the page time
  // then, and whether the page itself paused it.
  const held = new WeakMap();
  // Animations the clock ran to their end, which stay ended.
  const ended = new WeakSet();
  replace(AnimationProto, 'pause', function pause() {
    const h = held.get(this);
    if (h) h.pagePaused = true;
    return R.apply(realPause, this, []);
  });
  replace(AnimationProto, 'play', function play() {
    const h = held.get(this);
    const out = R.apply(realPlay, this, []);
    if (h) {
      h.pagePaused = false;
      h.base = currentTimeDesc.get.call(this) || 0;
      h.at = now;
    }
    return out;
  });
  function allAnimations() {
    const list = new Set(R.apply(realDocumentGetAnimations, document, []));
    for (let i = shadowRoots.length - 1; i >= 0; i--) {
      const root = shadowRoots[i].deref();
      if (root === undefined) {
        shadowRoots.splice(i, 1);
        continue;
      }
      for (const a of R.apply(realShadowGetAnimations, root, [])) list.add(a);
    }
    return list;
  }
  // Whether an animation still moves on its own; the step then stops at the
  // next frame rather than jumping ahead.
  function syncAnimations() {
    let moving = false;
    for (const a of allAnimations()) {
      let h = held.get(a);
      const state = playStateDesc.get.call(a);
      if (h === undefined) {
        if (state === 'idle' || ended.has(a)) continue;
        if (state === 'paused' && !a.pending) continue;  // the page's own pause
        // One first seen running or even finished began outside a step
        // (while the page loaded, or in real-time work), on the real clock:
        // in page time it has only just begun.
        h = {base: 0, at: now, pagePaused: false};
        held.set(a, h);
        R.apply(realPause, a, []);
      } else if (state === 'running') {
        // The page played it again through something else (reverse, a new
        // play of a CSS animation): time counts from here.
        h.base = currentTimeDesc.get.call(a) || 0;
        h.at = now;
        R.apply(realPause, a, []);
      }
      if (h.pagePaused) continue;
      const rate = playbackRateDesc.get.call(a);
      const t = h.base + (now - h.at) * rate;
      const effect = effectDesc.get.call(a);
      const end = effect ? effect.getComputedTiming().endTime : 0;
      if (rate > 0 && Number.isFinite(end) && t >= end) {
        held.delete(a);
        ended.add(a);
        try {
          R.apply(realFinish, a, []);
        } catch (error) {
          // An animation that cannot finish stays where it is.
        }
        continue;
      }
      if (rate < 0 && t <= 0) {
        held.delete(a);
        ended.add(a);
        try {
          R.apply(realFinish, a, []);
        } catch (error) {
        }
        continue;
      }
      currentTimeDesc.set.call(a, Math.max(0, t));
      if (rate !== 0) moving = true;
    }
    return moving;
  }

  // An animation that begins outside a step (while the page loads) runs on
  // the real clock until the driver next looks, and a starved machine can
  // let a short one run out unseen, its start event arriving with its end:
  // each change to the document has its new animations held at once.
  new MutationObserver(() => {
    animating = syncAnimations() || animating;
  }).observe(document, {subtree: true, childList: true, attributes: true});

  // ---- real-time work the clock waits for -------------------------------

  // Work that ends in real time, counted while it is pending: page time does
  // not advance meanwhile, so its result lands at the same page time in
  // every run. Requests are counted by the driver from the network's events.
  const pendingWork = new Map();
  function track(kind, promise) {
    pendingWork.set(kind, (pendingWork.get(kind) || 0) + 1);
    const done = () => pendingWork.set(kind, pendingWork.get(kind) - 1);
    RealPromise.prototype.then.call(promise, done, done);
    return promise;
  }
  function wrapAsync(target, key, kind) {
    if (!target || typeof target[key] !== 'function') return;
    const real = target[key];
    replace(target, key, function (...args) { return track(kind, R.apply(real, this, args)); });
  }
  if (G.Response) {
    for (const key of ['arrayBuffer', 'blob', 'formData', 'json', 'text', 'bytes']) {
      wrapAsync(Response.prototype, key, 'body read');
    }
  }
  wrapAsync(G, 'fetch', 'fetch');
  wrapAsync(G, 'createImageBitmap', 'image decode');
  wrapAsync(HTMLImageElement.prototype, 'decode', 'image decode');
  if (G.WebAssembly) {
    for (const key of ['compile', 'compileStreaming', 'instantiate', 'instantiateStreaming']) {
      wrapAsync(WebAssembly, key, 'WebAssembly compile');
    }
  }
  if (baseAudio) wrapAsync(baseAudio.prototype, 'decodeAudioData', 'audio decode');
  if (G.FontFace) wrapAsync(FontFace.prototype, 'load', 'font load');
  if (G.XMLHttpRequest) {
    const realSend = XMLHttpRequest.prototype.send;
    replace(XMLHttpRequest.prototype, 'send', function send(...args) {
      track('XMLHttpRequest', new RealPromise((resolve) => this.addEventListener('loadend', resolve, {once: true})));
      return R.apply(realSend, this, args);
    });
  }
  // Images loading outside the document (a texture loader's `new Image()`)
  // are not in document.images: each one counts from its source being set
  // until it loads or fails.
  const loadingImages = new Set();
  function watchImage(img) {
    if (loadingImages.has(img)) return;
    loadingImages.add(img);
    const done = () => loadingImages.delete(img);
    R.apply(realAddEventListener, img, ['load', done, {once: true}]);
    R.apply(realAddEventListener, img, ['error', done, {once: true}]);
  }
  for (const [key, desc] of [['src', srcDesc], ['srcset', srcsetDesc]]) {
    defineProperty(HTMLImageElement.prototype, key, {
      ...desc,
      set: disguise(function (value) {
        R.apply(desc.set, this, [value]);
        if (!completeDesc.get.call(this)) watchImage(this);
      }, 'set ' + key),
    });
  }
  replace(Element.prototype, 'setAttribute', function setAttribute(name, value) {
    const out = R.apply(realSetAttribute, this, [name, value]);
    if (this instanceof HTMLImageElement && /^src(set)?$/i.test(String(name)) && !completeDesc.get.call(this)) {
      watchImage(this);
    }
    return out;
  });

  // What still runs in real time, or "" when nothing does.
  function busy() {
    for (const [kind, n] of pendingWork) {
      if (n > 0) return n + ' ' + kind + (n === 1 ? '' : 's') + ' pending';
    }
    // Scripts, styles and images of the document run or apply once they
    // arrive, a moment after the network is done with them.
    if (readyStateDesc.get.call(document) !== 'complete') return 'document loading';
    const fonts = fontsDesc.get.call(document);
    if (fonts && fonts.status === 'loading') return 'fonts loading';
    for (const img of loadingImages) {
      if (completeDesc.get.call(img)) {
        loadingImages.delete(img);
      } else {
        return 'image loading: ' + String(img.currentSrc || R.apply(srcDesc.get, img, [])).slice(0, 200);
      }
    }
    const images = imagesDesc.get.call(document);
    for (let i = 0; i < images.length; i++) {
      const img = images[i];
      // A lazy image off screen never loads; one that comes into view is a request.
      if (!completeDesc.get.call(img) && img.loading !== 'lazy') return 'image loading: ' + String(img.currentSrc || img.src).slice(0, 200);
    }
    return '';
  }

  // ---- the bridge --------------------------------------------------------

  // A message ends the step after its task: the driver judges it, and takes
  // an event's frame, while page time stands still.
  let messagesThisTask = 0;
  // Messages sent by real-time work between steps: the driver may have
  // decided on its next step before they reached it.
  let messagesOutside = 0;
  let stepping = false;
  const waitingForFrame = [];
  const resolved = RealPromise.resolve();
  defineProperty(G, '__quillfernBrowserControl', {writable: false, configurable: false, value: (value) => {
    const text = realJSONStringify(value);
    G.__quillfernBrowserNative(text);
    messagesThisTask++;
    if (!stepping) messagesOutside++;
    let type;
    try {
      type = realJSONParse(text).type;
    } catch (error) {
      return resolved;
    }
    if (type === 'ready') readySent = true;
    if (type !== 'event') return resolved;
    // Resolved once the driver has taken the frame of this state.
    return new RealPromise((resolve) => waitingForFrame.push(resolve));
  }});

  // ---- the controls, for the driver only --------------------------------

  async function runFrame() {
    const callbacks = frameCallbacks;
    frameCallbacks = new Map();
    if (callbacks.size > 0) {
      await inTask(() => {
        for (const callback of callbacks.values()) {
          try {
            callback(now);
          } catch (error) {
            queueMicrotask(() => { throw error; });
          }
        }
      });
    }
    const moving = syncAnimations();
    if (idleCallbacks.size > 0) {
      let left = IDLE_BUDGET_MS;
      const deadline = {didTimeout: false, timeRemaining: () => Math.max(0, left--)};
      const due = [...idleCallbacks.entries()];
      idleCallbacks.clear();
      await inTask(() => {
        for (const [, entry] of due) {
          try {
            entry.callback(deadline);
          } catch (error) {
            queueMicrotask(() => { throw error; });
          }
        }
      });
    }
    return moving;
  }

  function nextTimer(limit) {
    let best = null;
    for (const t of timers.values()) {
      if (t.due <= limit && (best === null || t.due < best.due || (t.due === best.due && t.order < best.order))) best = t;
    }
    return best;
  }

  let animating = true;
  // A page that draws in its frame callbacks (a canvas game) hands the
  // browser a frame to render at every step; stepped faster than the
  // browser renders, the frames queue, and the capture of an event's frame
  // waits for the whole queue. Waiting for the browser's next frame of its
  // own after each drawing step keeps the queue at one frame. Bounded, as a
  // browser that renders nothing for a while (throttled) must not stop the
  // clock.
  function browserFrame() {
    return new RealPromise((resolve) => {
      R.apply(realRequestAnimationFrame, G, [resolve]);
      R.apply(realSetTimeout, G, [resolve, BROWSER_FRAME_WAIT_MS]);
    });
  }
  // Advances page time towards `limit` (page ms): the timers due on the way,
  // each in its own task, then at each frame boundary the frame callbacks,
  // the animations and the idle callbacks. Stops early after a task that
  // sent a message or began real-time work, and does nothing while
  // real-time work is pending. Gives what happened.
  async function advance(limit) {
    const waiting = busy();
    if (waiting !== '') return {now, busy: waiting, stopped: false};
    let tasks = 0;
    while (true) {
      const boundary = (Math.floor(now / FRAME_MS + 1e-9) + 1) * FRAME_MS;
      // While nothing draws or moves, time jumps to the next timer.
      const quiet = frameCallbacks.size === 0 && !animating && idleCallbacks.size === 0;
      const until = Math.min(limit, quiet ? Infinity : boundary);
      const t = nextTimer(until);
      if (t !== null) {
        if (t.due > now) now = t.due;
        if (t.repeat) {
          t.due = now + Math.max(t.ms, nesting >= 5 ? 4 : 1);
          t.order = sequence++;
        } else {
          timers.delete(t.id);
        }
        messagesThisTask = 0;
        await inTask(() => {
          nesting = t.level;
          try {
            R.apply(t.fn, G, t.args);
          } finally {
            nesting = 0;
          }
        });
        tasks++;
        const after = busy();
        if (messagesThisTask > 0 || after !== '' || tasks >= MAX_TASKS_PER_STEP) {
          return {now, busy: after, stopped: true};
        }
        continue;
      }
      if (quiet) {
        now = Math.max(now, limit);
        return {now, busy: '', stopped: false};
      }
      if (boundary > limit) {
        now = limit;
        return {now, busy: '', stopped: false};
      }
      now = boundary;
      messagesThisTask = 0;
      const drawing = frameCallbacks.size > 0;
      animating = await runFrame();
      if (drawing) await browserFrame();
      const after = busy();
      if (messagesThisTask > 0 || after !== '' || now >= limit) return {now, busy: after, stopped: messagesThisTask > 0};
    }
  }

  // Animations the last task started are held at the page time before the
  // driver looks: a frame taken now shows them where page time has them.
  // Until the game says it is ready, a loading page moves through chains of
  // real-time work (a request, a compile on another thread, the next
  // request), and between two links nothing may be pending for a moment.
  // Before each step the driver has the page settle: the event loop idle,
  // a while of real time, idle again; only then does page time move.
  let readySent = false;
  function realIdle() {
    return new RealPromise((resolve) => R.apply(realRequestIdleCallback, G, [resolve, {timeout: 200}]));
  }
  async function settle() {
    if (readySent) return '';
    animating = syncAnimations() || animating;
    await realIdle();
    await new RealPromise((resolve) => R.apply(realSetTimeout, G, [resolve, SETTLE_MS]));
    await realIdle();
    animating = syncAnimations() || animating;
    // A message sent meanwhile is judged before time moves; said once.
    if (messagesOutside > 0) {
      messagesOutside = 0;
      return 'a message to judge';
    }
    return busy();
  }
  async function step(limit) {
    if (messagesOutside > 0) {
      // Judged first, at the page time they were sent at.
      messagesOutside = 0;
      return {now, busy: '', stopped: true};
    }
    stepping = true;
    try {
      return await advance(limit);
    } finally {
      stepping = false;
      animating = syncAnimations() || animating;
    }
  }

  const controls = {
    step,
    settle,
    now: () => now,
    // Holds what the page started outside a step (while it loaded, or in
    // a control the driver invoked) before a frame is taken.
    hold() {
      animating = syncAnimations() || animating;
      return true;
    },
    // The frame of every event sent so far is taken: games awaiting their
    // bridge call go on.
    // What the games do at once (the next event's first picture) is held
    // at this page time before the call returns: left to the next step,
    // a starved machine could let a short animation run out unseen.
    async framed() {
      for (const resolve of waitingForFrame.splice(0)) resolve();
      await inTask(() => {});
      animating = syncAnimations() || animating;
      return true;
    },
  };
  R.apply(realDebug, console, [MARKER, controls]);
})();
