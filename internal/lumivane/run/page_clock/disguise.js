// Functions of the clock that look like the browser's own: the page sees
// the same name and the same "[native code]" text. The replacements are
// made while the clock starts; `disguise` also runs later, for a function
// the clock makes per object the page asks for (a formatter's format), so
// it builds its descriptor without a prototype the page could lend a `get`.
function makeDisguise(real) {
  const defineProperty = real.defineProperty;
  const getOwnPropertyDescriptor = real.getOwnPropertyDescriptor;
  const disguised = new real.WeakMap();
  function disguise(fake, name) {
    real.weakMapSet(disguised, fake, 'function ' + name + '() { [native code] }');
    const d = real.create(null);
    d.value = name;
    d.configurable = true;
    defineProperty(fake, 'name', d);
    return fake;
  }
  function replace(target, key, fake) {
    const d = getOwnPropertyDescriptor(target, key);
    if (d === undefined || d.get !== undefined || d.set !== undefined) return;
    disguise(fake, key);
    defineProperty(target, key, {value: fake, writable: d.writable, enumerable: d.enumerable,
      configurable: d.configurable});
  }
  function replaceGetter(target, key, get) {
    const d = getOwnPropertyDescriptor(target, key);
    if (d === undefined || d.get === undefined) return;
    disguise(get, 'get ' + key);
    defineProperty(target, key, {get, set: d.set, enumerable: d.enumerable, configurable: d.configurable});
  }
  function replaceSetter(target, key, set) {
    const d = getOwnPropertyDescriptor(target, key);
    if (d === undefined || d.set === undefined) return;
    disguise(set, 'set ' + key);
    defineProperty(target, key, {get: d.get, set, enumerable: d.enumerable, configurable: d.configurable});
  }
  replace(real.G.Function.prototype, 'toString', function toString() {
    const shown = real.weakMapGet(disguised, this);
    return shown !== undefined ? shown : real.apply(real.functionToString, this, []);
  });
  return {disguise, replace, replaceGetter, replaceSetter};
}
