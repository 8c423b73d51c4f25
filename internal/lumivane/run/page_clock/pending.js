// Work that ends in real time, counted while it is pending: page time does
// not advance meanwhile, so its result lands at the same page time in every
// run. Requests are counted by the driver from the network's events.
function makePending(real, disguise) {
  const R = real.Reflect;
  const G = real.G;
  const document = real.document;
  const pendingWork = new Map();
  function track(kind, promise) {
    pendingWork.set(kind, (pendingWork.get(kind) || 0) + 1);
    const done = () => pendingWork.set(kind, pendingWork.get(kind) - 1);
    real.Promise.prototype.then.call(promise, done, done);
    return promise;
  }
  function wrapAsync(target, key, kind) {
    if (!target || typeof target[key] !== 'function') return;
    const wrapped = target[key];
    disguise.replace(target, key, function (...args) { return track(kind, R.apply(wrapped, this, args)); });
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
  if (G.BaseAudioContext) wrapAsync(G.BaseAudioContext.prototype, 'decodeAudioData', 'audio decode');
  if (G.FontFace) wrapAsync(FontFace.prototype, 'load', 'font load');
  if (G.XMLHttpRequest) {
    const realSend = XMLHttpRequest.prototype.send;
    disguise.replace(XMLHttpRequest.prototype, 'send', function send(...args) {
      track('XMLHttpRequest', new real.Promise((resolve) => this.addEventListener('loadend', resolve, {once: true})));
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
    R.apply(real.addEventListener, img, ['load', done, {once: true}]);
    R.apply(real.addEventListener, img, ['error', done, {once: true}]);
  }
  for (const [key, desc] of [['src', real.srcDesc], ['srcset', real.srcsetDesc]]) {
    real.defineProperty(HTMLImageElement.prototype, key, {
      ...desc,
      set: disguise.disguise(function (value) {
        R.apply(desc.set, this, [value]);
        if (!real.completeDesc.get.call(this)) watchImage(this);
      }, 'set ' + key),
    });
  }
  disguise.replace(Element.prototype, 'setAttribute', function setAttribute(name, value) {
    const out = R.apply(real.setAttribute, this, [name, value]);
    if (this instanceof HTMLImageElement && /^src(set)?$/i.test(String(name)) && !real.completeDesc.get.call(this)) {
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
    if (real.readyStateDesc.get.call(document) !== 'complete') return 'document loading';
    const fonts = real.fontsDesc.get.call(document);
    if (fonts && fonts.status === 'loading') return 'fonts loading';
    for (const img of loadingImages) {
      if (real.completeDesc.get.call(img)) {
        loadingImages.delete(img);
      } else {
        return 'image loading: ' + String(img.currentSrc || R.apply(real.srcDesc.get, img, [])).slice(0, 200);
      }
    }
    const images = real.imagesDesc.get.call(document);
    for (let i = 0; i < images.length; i++) {
      const img = images[i];
      // A lazy image off screen never loads; one that comes into view is a request.
      if (!real.completeDesc.get.call(img) && img.loading !== 'lazy') {
        return 'image loading: ' + String(img.currentSrc || img.src).slice(0, 200);
      }
    }
    return '';
  }
  return {busy};
}
