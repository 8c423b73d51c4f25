// Work that ends in real time, counted while it is pending: page time does
// not advance meanwhile, so its result lands at the same page time in every
// run. Requests are counted by the driver from the network's events.
function makePending(real, disguise) {
  const G = real.G;
  const document = real.document;
  // Listener options the page's Object.prototype cannot add to (a signal).
  const once = real.freeze(real.assign(real.create(null), {once: true}));
  // Kind -> how many are pending, in the order the kinds first came.
  const counts = real.create(null);
  function begin(kind) {
    counts[kind] = (counts[kind] || 0) + 1;
  }
  function end(kind) {
    counts[kind]--;
  }
  // Counts `promise` (the browser's own) until it settles. The clock awaits
  // it rather than calling `then`, which the page can replace.
  async function track(kind, promise) {
    begin(kind);
    try {
      await promise;
    } catch (error) {
      // The page sees the failure through its own promise.
    } finally {
      end(kind);
    }
  }
  function wrapAsync(target, key, kind) {
    if (!target || typeof target[key] !== 'function') return;
    const wrapped = target[key];
    disguise.replace(target, key, function (...args) {
      const promise = real.apply(wrapped, this, args);
      track(kind, promise);
      return promise;
    });
  }
  if (G.Response) {
    const keys = ['arrayBuffer', 'blob', 'formData', 'json', 'text', 'bytes'];
    for (let i = 0; i < keys.length; i++) wrapAsync(G.Response.prototype, keys[i], 'body read');
  }
  wrapAsync(G, 'fetch', 'fetch');
  wrapAsync(G, 'createImageBitmap', 'image decode');
  wrapAsync(real.imageProto, 'decode', 'image decode');
  if (G.WebAssembly) {
    const keys = ['compile', 'compileStreaming', 'instantiate', 'instantiateStreaming'];
    for (let i = 0; i < keys.length; i++) wrapAsync(G.WebAssembly, keys[i], 'WebAssembly compile');
  }
  if (real.BaseAudioContext) wrapAsync(real.BaseAudioContext.prototype, 'decodeAudioData', 'audio decode');
  if (G.FontFace) wrapAsync(G.FontFace.prototype, 'load', 'font load');
  if (real.xhrSend) {
    // Counted once the browser took the request: a send that throws (never
    // opened, sent twice) starts nothing. A synchronous request ends within
    // the send, so the listener is there before it.
    disguise.replace(real.XMLHttpRequest.prototype, 'send', function send(...args) {
      let ended = false;
      const done = () => {
        ended = true;
        end('XMLHttpRequest');
      };
      begin('XMLHttpRequest');
      real.apply(real.addEventListener, this, ['loadend', done, once]);
      try {
        return real.apply(real.xhrSend, this, args);
      } catch (error) {
        real.apply(real.removeEventListener, this, ['loadend', done]);
        if (!ended) end('XMLHttpRequest');
        throw error;
      }
    });
  }
  // Images loading outside the document (a texture loader's `new Image()`)
  // are not in document.images: each one counts from its source being set
  // until it loads or fails.
  let loadingImages = real.list();
  const watched = new real.WeakSet();
  function watchImage(img) {
    if (real.weakSetHas(watched, img)) return;
    real.weakSetAdd(watched, img);
    loadingImages[loadingImages.length] = img;
    const done = () => real.weakSetDelete(watched, img);
    real.apply(real.addEventListener, img, ['load', done, once]);
    real.apply(real.addEventListener, img, ['error', done, once]);
  }
  const watchSetter = (key, desc) => disguise.replaceSetter(real.imageProto, key, function (value) {
    real.apply(desc.set, this, [value]);
    if (!real.imageComplete(this)) watchImage(this);
  });
  watchSetter('src', real.imageSrcDesc);
  watchSetter('srcset', real.imageSrcsetDesc);
  disguise.replace(real.Element.prototype, 'setAttribute', function setAttribute(name, value) {
    const out = real.apply(real.setAttribute, this, [name, value]);
    if (real.isPrototypeOf(real.imageProto, this)) {
      const n = real.toLowerCase(real.String(name));
      if ((n === 'src' || n === 'srcset') && !real.imageComplete(this)) watchImage(this);
    }
    return out;
  });
  const imageLoading = (img) =>
    'image loading: ' + real.stringSlice(real.String(real.imageCurrentSrc(img) || real.imageSrc(img)), 0, 200);

  // What still runs in real time, or "" when nothing does.
  function busy() {
    for (const kind in counts) {
      const n = counts[kind];
      if (n > 0) return n + ' ' + kind + (n === 1 ? '' : 's') + ' pending';
    }
    // Scripts, styles and images of the document run or apply once they
    // arrive, a moment after the network is done with them.
    if (real.readyState(document) !== 'complete') return 'document loading';
    const fonts = real.fonts(document);
    if (fonts && real.fontsStatus(fonts) === 'loading') return 'fonts loading';
    const stillLoading = real.list();
    for (let i = 0; i < loadingImages.length; i++) {
      const img = loadingImages[i];
      if (real.weakSetHas(watched, img) && !real.imageComplete(img)) stillLoading[stillLoading.length] = img;
    }
    loadingImages = stillLoading;
    if (loadingImages.length > 0) return imageLoading(loadingImages[0]);
    const images = real.images(document);
    const count = real.collectionLength(images);
    for (let i = 0; i < count; i++) {
      const img = real.collectionItem(images, i);
      // A lazy image off screen never loads; one that comes into view is a request.
      if (!real.imageComplete(img) && real.imageLoading(img) !== 'lazy') return imageLoading(img);
    }
    return '';
  }
  return {busy};
}
