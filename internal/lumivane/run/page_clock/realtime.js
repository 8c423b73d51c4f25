// Real-time sources held to page time where the browser lets them be:
// performance entries (navigation, resource, paint, marks, measures, and
// what PerformanceObserver callbacks get), performance.timing and toJSON,
// IntersectionObserverEntry.time, Intl.DateTimeFormat's format() and
// formatToParts() without a date, Temporal.Now, AbortSignal.timeout,
// document.lastModified without a Last-Modified header, and File's default
// lastModified.
// The browser stamps its entries with its own clock; each such instant is
// shown as the page time that stood then (`sample()` is called whenever page
// time moves), so work that page time waits for (a request, the document's
// load) carries the page time it began at, in every run.
// `clock`: now() in page ms and epochMs, the page calendar's start;
// `timers.after(fn, ms)`: a timer on page time.
function makeRealtime(real, clock, disguise, timers) {
  const G = real.G;
  const apply = real.apply;
  const describe = real.getOwnPropertyDescriptor;
  const performance = real.performance;
  const realOrigin = real.timeOrigin(performance);
  // Descriptors and option records the page's Object.prototype cannot add
  // members to.
  const record = (fields) => real.assign(real.create(null), fields);

  // ---- real instants as page time -----------------------------------------

  // Page time moves forward only; sample i says page time pageAt[i] stood
  // from real instant realAt[i] on.
  const realAt = real.list();
  const pageAt = real.list();
  realAt[0] = real.performanceNow(performance);
  pageAt[0] = clock.now();
  function sample() {
    const page = clock.now();
    if (page === pageAt[pageAt.length - 1]) return;
    realAt[realAt.length] = real.performanceNow(performance);
    pageAt[pageAt.length] = page;
  }
  function toPage(realMs) {
    // 0 is "did not happen" in every timing field, and stays so.
    if (realMs === 0 || typeof realMs !== 'number') return realMs;
    if (realMs < realAt[0]) return pageAt[0];
    let lo = 0;
    let hi = realAt.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (realAt[mid] <= realMs) lo = mid;
      else hi = mid - 1;
    }
    return pageAt[lo];
  }

  // ---- performance entries ----------------------------------------------------

  const entryType = real.uncurry(describe(G.PerformanceEntry.prototype, 'entryType').get);
  const startTime = real.uncurry(describe(G.PerformanceEntry.prototype, 'startTime').get);
  const duration = real.uncurry(describe(G.PerformanceEntry.prototype, 'duration').get);
  // Marks and measures carry the page times they were made with (below).
  function ownTimes(entry) {
    const type = entryType(entry);
    return type === 'mark' || type === 'measure';
  }
  function pageDuration(start, length) {
    return toPage(start + length) - toPage(start);
  }
  disguise.replaceGetter(G.PerformanceEntry.prototype, 'startTime', function () {
    const start = startTime(this);
    return ownTimes(this) ? start : toPage(start);
  });
  disguise.replaceGetter(G.PerformanceEntry.prototype, 'duration', function () {
    const length = duration(this);
    return ownTimes(this) ? length : pageDuration(startTime(this), length);
  });
  // The instants each entry type adds, by the type's interface.
  const INSTANTS = [
    ['PerformanceResourceTiming', ['workerStart', 'redirectStart', 'redirectEnd', 'fetchStart', 'domainLookupStart',
      'domainLookupEnd', 'connectStart', 'connectEnd', 'secureConnectionStart', 'requestStart', 'responseStart',
      'responseEnd', 'finalResponseHeadersStart', 'firstInterimResponseStart', 'workerRouterEvaluationStart',
      'workerCacheLookupStart']],
    ['PerformanceNavigationTiming', ['unloadEventStart', 'unloadEventEnd', 'domInteractive',
      'domContentLoadedEventStart', 'domContentLoadedEventEnd', 'domComplete', 'loadEventStart', 'loadEventEnd',
      'activationStart']],
    ['PerformancePaintTiming', ['paintTime', 'presentationTime']],
    ['LargestContentfulPaint', ['renderTime', 'loadTime', 'paintTime', 'presentationTime']],
    ['PerformanceElementTiming', ['renderTime', 'loadTime', 'paintTime', 'presentationTime']],
    ['PerformanceEventTiming', ['processingStart', 'processingEnd']],
    ['PerformanceLongAnimationFrameTiming', ['renderStart', 'styleAndLayoutStart', 'firstUIEventTimestamp',
      'paintTime', 'presentationTime']],
    ['PerformanceScriptTiming', ['executionStart']],
    ['IntersectionObserverEntry', ['time']],
  ];
  // Names of the instants, as keys of a table without a prototype.
  const instantNames = real.create(null);
  instantNames.startTime = true;
  for (let i = 0; i < INSTANTS.length; i++) {
    const iface = G[INSTANTS[i][0]];
    if (!iface) continue;
    const names = INSTANTS[i][1];
    for (let j = 0; j < names.length; j++) {
      const d = describe(iface.prototype, names[j]);
      if (!d || !d.get) continue;
      const get = d.get;
      instantNames[names[j]] = true;
      disguise.replaceGetter(iface.prototype, names[j], function () { return toPage(apply(get, this, [])); });
    }
  }
  // toJSON reads the browser's own values: each instant in it is shown as
  // the getters show it.
  function pageJSON(realToJSON) {
    return function toJSON() {
      const out = apply(realToJSON, this, []);
      if (out === null || typeof out !== 'object') return out;
      const own = ownTimes(this);
      const keys = real.ownKeys(out);
      if (!own && typeof out.duration === 'number' && typeof out.startTime === 'number') {
        out.duration = pageDuration(out.startTime, out.duration);
      }
      for (let k = 0; k < keys.length; k++) {
        if (instantNames[keys[k]] === true && !(own && keys[k] === 'startTime')) out[keys[k]] = toPage(out[keys[k]]);
      }
      return out;
    };
  }
  const toJSONOwners = ['PerformanceEntry'];
  for (let i = 0; i < INSTANTS.length; i++) toJSONOwners[toJSONOwners.length] = INSTANTS[i][0];
  for (let i = 0; i < toJSONOwners.length; i++) {
    const iface = G[toJSONOwners[i]];
    const d = iface && describe(iface.prototype, 'toJSON');
    if (d && typeof d.value === 'function') disguise.replace(iface.prototype, 'toJSON', pageJSON(d.value));
  }

  // A mark without a time, and a measure without an end, take page time.
  const Perf = G.Performance.prototype;
  const realMark = Perf.mark;
  const realMeasure = Perf.measure;
  disguise.replace(Perf, 'mark', function mark(name, options) {
    if (options === undefined || options === null || (typeof options === 'object' && options.startTime === undefined)) {
      const detail = options === undefined || options === null ? null : options.detail;
      return apply(realMark, this, [name, record({detail, startTime: clock.now()})]);
    }
    return apply(realMark, this, [name, options]);
  });
  disguise.replace(Perf, 'measure', function measure(name, start, end) {
    const args = real.list();
    for (let i = 0; i < arguments.length; i++) args[i] = arguments[i];
    if (start !== null && typeof start === 'object') {
      if (start.end === undefined && start.duration === undefined) {
        args[1] = record({detail: start.detail, start: start.start === undefined ? 0 : start.start, end: clock.now()});
      }
    } else if (end === undefined) {
      args[1] = record({start: start === undefined ? 0 : start, end: clock.now()});
      args.length = 2;
    }
    return apply(realMeasure, this, args);
  });

  // performance.timing gives instants as calendar times.
  const calendar = (realEpochMs) => (realEpochMs === 0 ? 0 : clock.epochMs + real.floor(toPage(realEpochMs - realOrigin)));
  function calendarJSON(out) {
    const keys = real.ownKeys(out);
    for (let k = 0; k < keys.length; k++) {
      if (typeof out[keys[k]] === 'number') out[keys[k]] = calendar(out[keys[k]]);
    }
    return out;
  }
  const Timing = G.PerformanceTiming && G.PerformanceTiming.prototype;
  if (Timing) {
    const fields = real.ownKeys(Timing);
    for (let i = 0; i < fields.length; i++) {
      const d = describe(Timing, fields[i]);
      if (!d || !d.get) continue;
      const get = d.get;
      disguise.replaceGetter(Timing, fields[i], function () { return calendar(apply(get, this, [])); });
    }
    const realTimingJSON = Timing.toJSON;
    disguise.replace(Timing, 'toJSON', function toJSON() { return calendarJSON(apply(realTimingJSON, this, [])); });
  }
  const realPerfJSON = Perf.toJSON;
  disguise.replace(Perf, 'toJSON', function toJSON() {
    const out = apply(realPerfJSON, this, []);
    out.timeOrigin = clock.epochMs;
    if (out.timing !== null && typeof out.timing === 'object') calendarJSON(out.timing);
    return out;
  });

  // ---- the calendar -------------------------------------------------------------

  const pageDate = () => clock.epochMs + real.floor(clock.now());
  const DTF = G.Intl.DateTimeFormat.prototype;
  const formatGet = describe(DTF, 'format').get;
  const realFormatToParts = DTF.formatToParts;
  const lengthOne = real.freeze(record({value: 1}));
  // format is a getter of a function bound to its formatter, the same one
  // each time it is read.
  const bound = new real.WeakMap();
  disguise.replaceGetter(DTF, 'format', function () {
    const realFormat = apply(formatGet, this, []);
    let fake = real.weakMapGet(bound, this);
    if (fake === undefined) {
      fake = disguise.disguise((date) => apply(realFormat, undefined, [date === undefined ? pageDate() : date]), '');
      real.defineProperty(fake, 'length', lengthOne);
      real.weakMapSet(bound, this, fake);
    }
    return fake;
  });
  disguise.replace(DTF, 'formatToParts', function formatToParts(date) {
    return apply(realFormatToParts, this, [date === undefined ? pageDate() : date]);
  });

  const Temporal = G.Temporal;
  if (Temporal && Temporal.Now && Temporal.Instant && Temporal.ZonedDateTime) {
    const Now = Temporal.Now;
    const Instant = Temporal.Instant;
    const fromEpoch = Instant.fromEpochMilliseconds;
    const realTimeZoneId = Now.timeZoneId;
    const zoned = Instant.prototype.toZonedDateTimeISO;
    const ZDT = Temporal.ZonedDateTime.prototype;
    const instant = () => apply(fromEpoch, Instant, [pageDate()]);
    const zonedNow = (timeZone) => apply(zoned, instant(), [timeZone === undefined ? apply(realTimeZoneId, Now, []) : timeZone]);
    disguise.replace(Now, 'instant', function instant_() { return instant(); });
    disguise.replace(Now, 'zonedDateTimeISO', function zonedDateTimeISO(timeZone) { return zonedNow(timeZone); });
    const toPlain = [['plainDateTimeISO', ZDT.toPlainDateTime], ['plainDateISO', ZDT.toPlainDate],
      ['plainTimeISO', ZDT.toPlainTime]];
    for (let i = 0; i < toPlain.length; i++) {
      const convert = toPlain[i][1];
      disguise.replace(Now, toPlain[i][0], function (timeZone) { return apply(convert, zonedNow(timeZone), []); });
    }
  }

  // With no Last-Modified header the browser gives the real time of the
  // read, as local "MM/DD/YYYY hh:mm:ss".
  const lastModifiedGet = describe(G.Document.prototype, 'lastModified').get;
  const RealDate = real.Date;
  const two = (n) => (n < 10 ? '0' : '') + n;
  function localText(ms) {
    const d = new RealDate(ms);
    return two(real.dateMonth(d) + 1) + '/' + two(real.dateDay(d)) + '/' + real.dateYear(d) + ' ' +
      two(real.dateHours(d)) + ':' + two(real.dateMinutes(d)) + ':' + two(real.dateSeconds(d));
  }
  disguise.replaceGetter(G.Document.prototype, 'lastModified', function () {
    const shown = apply(lastModifiedGet, this, []);
    // The real time a moment ago or now: no header gave the date.
    const realNow = apply(real.dateNow, RealDate, []);
    return shown === localText(realNow) || shown === localText(realNow - 1000) ? localText(pageDate()) : shown;
  });

  // A File made without lastModified is dated now.
  const RealFile = G.File;
  if (RealFile) {
    const FakeFile = function File(bits, name, options) {
      if (new.target === undefined) return apply(RealFile, this, arguments);
      const args = real.list();
      for (let i = 0; i < arguments.length; i++) args[i] = arguments[i];
      if (arguments.length >= 2 && (options === undefined || options === null ||
          (typeof options === 'object' && options.lastModified === undefined))) {
        const given = options === undefined || options === null ? record({}) : options;
        args[2] = record({type: given.type, endings: given.endings, lastModified: pageDate()});
      }
      return real.construct(RealFile, args, new.target);
    };
    disguise.disguise(FakeFile, 'File');
    real.defineProperty(FakeFile, 'prototype', {value: RealFile.prototype, writable: false});
    real.defineProperty(FakeFile, 'length', {value: 2});
    real.setPrototypeOf(FakeFile, real.getPrototypeOf(RealFile));
    real.defineProperty(RealFile.prototype, 'constructor', {value: FakeFile, writable: true, configurable: true});
    real.defineProperty(G, 'File', {value: FakeFile, writable: true, configurable: true, enumerable: false});
  }

  // ---- timeouts ---------------------------------------------------------------

  const realTimeout = G.AbortSignal && G.AbortSignal.timeout;
  if (realTimeout) {
    const RealController = G.AbortController;
    const abort = RealController.prototype.abort;
    const signal = real.uncurry(describe(RealController.prototype, 'signal').get);
    const RealDOMException = G.DOMException;
    disguise.replace(G.AbortSignal, 'timeout', function timeout(ms) {
      // The browser's own checks of the argument; its signal is let go.
      apply(realTimeout, this, [ms]);
      const controller = new RealController();
      timers.after(() => {
        apply(abort, controller, [new RealDOMException('signal timed out', 'TimeoutError')]);
      }, ms);
      return signal(controller);
    });
  }

  return {sample};
}
