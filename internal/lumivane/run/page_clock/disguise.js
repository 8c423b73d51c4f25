// Functions of the clock that look like the browser's own: the page sees
// the same name and the same "[native code]" text.
function makeDisguise(real) {
  const R = real.Reflect;
  const defineProperty = real.defineProperty;
  const getOwnPropertyDescriptor = real.getOwnPropertyDescriptor;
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
    return shown !== undefined ? shown : R.apply(real.functionToString, this, []);
  });
  return {disguise, replace, replaceGetter};
}
