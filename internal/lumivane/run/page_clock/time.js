// The page's time: Date from a fixed instant, performance.now and
// timeOrigin, Event.timeStamp, animation timelines and audio time, all read
// from `clock.now()` (page milliseconds since the navigation began);
// `clock.epochMs` is the page's calendar at page time 0.
function makeTime(real, clock, disguise) {
  const defineProperty = real.defineProperty;
  const RealDate = real.Date;
  const epoch = clock.epochMs;
  const calendarNow = () => epoch + real.floor(clock.now());
  function FakeDate(...args) {
    if (new.target === undefined) return real.apply(real.dateToString, new RealDate(calendarNow()), []);
    return real.construct(RealDate, args.length === 0 ? [calendarNow()] : args, new.target);
  }
  disguise.disguise(FakeDate, 'Date');
  defineProperty(FakeDate, 'prototype', {value: RealDate.prototype, writable: false});
  defineProperty(FakeDate, 'name', {value: 'Date'});
  defineProperty(FakeDate, 'length', {value: 7});
  FakeDate.now = disguise.disguise(function () { return calendarNow(); }, 'now');
  FakeDate.parse = RealDate.parse;
  FakeDate.UTC = RealDate.UTC;
  defineProperty(RealDate.prototype, 'constructor', {value: FakeDate, writable: true, configurable: true});
  defineProperty(real.G, 'Date', {value: FakeDate, writable: true, configurable: true, enumerable: false});

  disguise.replace(real.Performance.prototype, 'now', function () { return clock.now(); });
  disguise.replaceGetter(real.Performance.prototype, 'timeOrigin', function () { return epoch; });
  disguise.replaceGetter(real.Event.prototype, 'timeStamp', function () { return clock.now(); });
  disguise.replaceGetter(real.AnimationTimeline.prototype, 'currentTime', function () { return clock.now(); });
  if (real.audioCurrentTime) {
    // Each context's time begins at the page time it is first read.
    const audioStart = new real.WeakMap();
    const offline = real.OfflineAudioContext && real.OfflineAudioContext.prototype;
    disguise.replaceGetter(real.BaseAudioContext.prototype, 'currentTime', function () {
      if (offline && real.isPrototypeOf(offline, this)) return real.audioCurrentTime(this);
      if (!real.weakMapHas(audioStart, this)) real.weakMapSet(audioStart, this, clock.now());
      return (clock.now() - real.weakMapGet(audioStart, this)) / 1000;
    });
  }
}
