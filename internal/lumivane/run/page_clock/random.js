// The page's randomness, seeded: Math.random, crypto.getRandomValues and
// crypto.randomUUID give the same numbers in every run of one work order.
// `seed`: 32 hexadecimal digits.
function makeRandom(real, disguise, seed) {
  const word = (i) => real.parseInt(real.stringSlice(seed, i * 8, i * 8 + 8), 16) >>> 0;
  let ra = word(0);
  let rb = word(1);
  let rc = word(2);
  let rd = word(3);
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
  disguise.replace(real.G.Math, 'random', function random() {
    return ((next32() >>> 5) * 67108864 + (next32() >>> 6)) / 9007199254740992;
  });
  const fill = (bytes, length) => {
    for (let i = 0; i < length; i += 4) {
      const w = next32();
      for (let j = 0; j < 4 && i + j < length; j++) bytes[i + j] = (w >>> (j * 8)) & 255;
    }
  };
  disguise.replace(real.Crypto.prototype, 'getRandomValues', function getRandomValues(array) {
    // The browser's own checks: integer typed arrays only, at most 65536
    // bytes; the browser's function throws its own errors for the rest.
    const name = array !== null && typeof array === 'object' && real.isView(array) ?
      real.typedArrayName(array) : undefined;
    if (name === undefined || name === 'Float16Array' || name === 'Float32Array' || name === 'Float64Array' ||
        real.typedArrayByteLength(array) > 65536) {
      return real.apply(real.getRandomValues, this, [array]);
    }
    const length = real.typedArrayByteLength(array);
    fill(new real.Uint8Array(real.typedArrayBuffer(array), real.typedArrayByteOffset(array), length), length);
    return array;
  });
  disguise.replace(real.Crypto.prototype, 'randomUUID', function randomUUID() {
    const b = new real.Uint8Array(16);
    fill(b, 16);
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    const hex = '0123456789abcdef';
    let h = '';
    for (let i = 0; i < 16; i++) {
      if (i === 4 || i === 6 || i === 8 || i === 10) h += '-';
      h += hex[b[i] >> 4] + hex[b[i] & 15];
    }
    return h;
  });
}
