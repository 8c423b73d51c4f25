// The page's time: Date from a fixed instant, performance.now and
// timeOrigin, Event.timeStamp, animation timelines and audio time, all read
// from `clock.now()` (page milliseconds since the navigation began).
function makeTime(real, clock, disguise) {
  const R = real.Reflect;
  const G = real.G;
  const defineProperty = real.defineProperty;
  const RealDate = real.Date;
  const epoch = clock.epochMs;
  function FakeDate(...args) {
    if (new.target === undefined) {
      return R.apply(RealDate.prototype.toString, new RealDate(epoch + Math.floor(clock.now())), []);
    }
    return R.construct(RealDate, args.length === 0 ? [epoch + Math.floor(clock.now())] : args, new.target);
  }
  disguise.disguise(FakeDate, 'Date');
  defineProperty(FakeDate, 'prototype', {value: RealDate.prototype, writable: false});
  defineProperty(FakeDate, 'name', {value: 'Date'});
  defineProperty(FakeDate, 'length', {value: 7});
  FakeDate.now = disguise.disguise(function () { return epoch + Math.floor(clock.now()); }, 'now');
  FakeDate.parse = RealDate.parse;
  FakeDate.UTC = RealDate.UTC;
  defineProperty(RealDate.prototype, 'constructor', {value: FakeDate, writable: true, configurable: true});
  defineProperty(G, 'Date', {value: FakeDate, writable: true, configurable: true, enumerable: false});

  disguise.replace(Performance.prototype, 'now', function () { return clock.now(); });
  disguise.replaceGetter(Performance.prototype, 'timeOrigin', function () { return epoch; });
  disguise.replaceGetter(Event.prototype, 'timeStamp', function () { return clock.now(); });
  disguise.replaceGetter(AnimationTimeline.prototype, 'currentTime', function () { return clock.now(); });
  const audioStart = new WeakMap();
  const baseAudio = G.BaseAudioContext;
  const realAudioTime = baseAudio && real.getOwnPropertyDescriptor(baseAudio.prototype, 'currentTime');
  if (realAudioTime) {
    disguise.replaceGetter(baseAudio.prototype, 'currentTime', function () {
      if (G.OfflineAudioContext && this instanceof G.OfflineAudioContext) return R.apply(realAudioTime.get, this, []);
      if (!audioStart.has(this)) audioStart.set(this, clock.now());
      return (clock.now() - audioStart.get(this)) / 1000;
    });
  }
}
