// The page's randomness, seeded: Math.random, crypto.getRandomValues and
// crypto.randomUUID give the same numbers in every run of one work order.
// `seed`: 32 hexadecimal digits.
function makeRandom(real, disguise, seed) {
  const R = real.Reflect;
  const seedWords = [0, 1, 2, 3].map((i) => parseInt(seed.slice(i * 8, i * 8 + 8), 16) >>> 0);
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
  disguise.replace(Math, 'random', function random() {
    return ((next32() >>> 5) * 67108864 + (next32() >>> 6)) / 9007199254740992;
  });
  const realGetRandomValues = Crypto.prototype.getRandomValues;
  disguise.replace(Crypto.prototype, 'getRandomValues', function getRandomValues(array) {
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
  disguise.replace(Crypto.prototype, 'randomUUID', function randomUUID() {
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
}
