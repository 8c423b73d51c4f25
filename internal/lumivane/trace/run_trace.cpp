/*
 * Collects timed records of one run from several threads and writes them out as a single JSON
 * document. Recording methods clip free text first, then take the mutex, stamp the record and
 * append it. Times are relative to zero_, which browserSpawned moves, and the page time stamped on
 * a record is the last one given to pageTime. json only reads, so it can be called at any point
 * and more than once.
 */
#include "lumivane/trace/run_trace.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/json_value.hpp"
#include "platform/utf8.hpp"

namespace lumivane {

namespace {

namespace json = platform::json;

// A score in [0, 1] to three places.
json::Value score(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", s);
  return json::Number{text};
}

json::Value milliseconds(double ms) {
  char text[32];
  // Rounding first sends halves away from zero: 0.25 becomes 0.3, where formatting alone would
  // print 0.2 for this exact tie.
  std::snprintf(text, sizeof text, "%.1f", std::round(ms * 10) / 10);
  return json::Number{text};
}

// The page's time beside the wall time, under the stepped clock only.
json::Value::Object paged(json::Value::Object o, double pageMs) {
  // A negative page time leaves the key out of the object altogether.
  if (pageMs >= 0) o.emplace("pageMs", milliseconds(pageMs));
  return o;
}

// An embedded JSON value kept as text: re-read so the trace stays one valid document.
json::Value embedded(const std::string& text) {
  if (text.empty()) return nullptr;
  auto v = json::parseValueTree(text);
  // Text that does not parse is written as a JSON string. This happens to a long value too, when
  // clipping at 2048 bytes has cut its JSON short.
  return v ? *v : json::Value(text);
}

std::string clipped(std::string_view text) { return platform::utf8::clip(text, kTraceTextBytes); }

void clip(std::string& text) {
  // Text that already fits and is valid stays untouched, which spares a copy in the usual case.
  if (text.size() > kTraceTextBytes || !platform::utf8::valid(text)) text = clipped(text);
}

// Unknown values (negative) are written as null.
json::Value conditionsValue(const TraceConditions& c) {
  auto known = [](double v, int decimals) -> json::Value {
    if (v < 0) return nullptr;
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return json::Number{text};
  };
  // frameMs is the whole span the frames were counted over: 120 frames in 2000 ms give 60.0. With
  // no frames or no span the rate is unknown and becomes null, which also avoids a division by
  // zero.
  const double fps = c.frames > 0 && c.frameMs > 0 ? static_cast<double>(c.frames) * 1000.0 / c.frameMs : -1;
  return json::Value::Object{{"frames", c.frames < 0 ? json::Value(nullptr) : json::Value(c.frames)},
                             {"frameMs", known(c.frameMs, 1)},
                             {"framesPerSecond", known(fps, 1)},
                             {"browserCpuMs", known(c.browserCpuMs, 0)},
                             {"loadStart", known(c.loadStart, 2)},
                             {"loadEnd", known(c.loadEnd, 2)}};
}

}  // namespace

// Until browserSpawned is called, times count from construction.
RunTrace::RunTrace() : zero_(platform::Clock::now()) {}

double RunTrace::nowMs() const {
  return std::chrono::duration<double, std::milli>(platform::Clock::now() - zero_).count();
}

// Rebases the earlier records onto the new zero: if the spawn comes 500 ms after the old zero, a
// record at 120 ms moves to -380. The clock is read once, so the shift and the new zero agree
// exactly. Failures carry no time and need no move. A new kind of timed record must be added to
// the list of moves, or its early entries would keep the old zero.
void RunTrace::browserSpawned() {
  std::lock_guard lock(mu_);
  const auto now = platform::Clock::now();
  const double shift = std::chrono::duration<double, std::milli>(now - zero_).count();
  auto move = [shift](auto& records) {
    for (auto& r : records) r.atMs -= shift;
  };
  move(phases_), move(requests_), move(messages_), move(comparisons_), move(notes_), move(frames_);
  zero_ = now;
  phases_.push_back({"browser spawned", 0, pageMs_});
}

void RunTrace::phase(std::string_view name) {
  std::lock_guard lock(mu_);
  phases_.push_back({std::string(name), nowMs(), pageMs_});
}

void RunTrace::failed(std::string_view phase, std::string_view budget, std::string_view error) {
  // Only the error text is clipped; phase and budget are stored as given.
  TraceFailure f{std::string(phase), std::string(budget), clipped(error)};
  std::lock_guard lock(mu_);
  failure_.push_back(std::move(f));
}

void RunTrace::request(TraceRequest r) {
  clip(r.url), clip(r.method), clip(r.reason);
  std::lock_guard lock(mu_);
  // Stamped under the lock, whatever the caller had set. That keeps the list in time order across
  // threads and reads zero_ while browserSpawned cannot move it.
  r.atMs = nowMs();
  requests_.push_back(std::move(r));
}

void RunTrace::message(TraceMessage m) {
  clip(m.text), clip(m.problem);
  std::lock_guard lock(mu_);
  m.atMs = nowMs();
  // Page time is not measured here: it is the value of the latest pageTime call, or -1 before the
  // first.
  m.pageMs = pageMs_;
  messages_.push_back(std::move(m));
}

void RunTrace::comparison(TraceComparison c) {
  clip(c.type), clip(c.path), clip(c.saved), clip(c.presented);
  std::lock_guard lock(mu_);
  c.atMs = nowMs();
  c.pageMs = pageMs_;
  comparisons_.push_back(std::move(c));
}

void RunTrace::note(TraceNote n) {
  clip(n.text), clip(n.url);
  std::lock_guard lock(mu_);
  n.atMs = nowMs();
  n.pageMs = pageMs_;
  notes_.push_back(std::move(n));
}

void RunTrace::frame(TraceFrame f) {
  clip(f.name), clip(f.type);
  std::lock_guard lock(mu_);
  f.atMs = nowMs();
  f.pageMs = pageMs_;
  frames_.push_back(std::move(f));
}

void RunTrace::framesSkipped(std::int64_t count) {
  std::lock_guard lock(mu_);
  // Takes the total, not an increment: a later call replaces the earlier count.
  framesSkipped_ = count;
}

void RunTrace::conditions(TraceConditions c) {
  std::lock_guard lock(mu_);
  // Replaces any earlier value, which keeps the vector at one element at most; json reads an empty
  // one as not recorded.
  conditions_.assign(1, c);
}

void RunTrace::clock(const TraceClock& c) {
  std::lock_guard lock(mu_);
  clock_.assign(1, c);
}

void RunTrace::pageTime(double ms) {
  std::lock_guard lock(mu_);
  pageMs_ = ms;
}

std::string RunTrace::lastPhase() const {
  std::lock_guard lock(mu_);
  return phases_.empty() ? std::string() : phases_.back().name;
}

std::string RunTrace::json() const {
  // Held until the text is complete, so the document is one consistent snapshot; recording threads
  // wait meanwhile.
  std::lock_guard lock(mu_);
  using Obj = json::Value::Object;
  using Arr = json::Value::Array;
  Arr phases, requests, messages, comparisons, notes, frames;
  for (const auto& p : phases_)
    phases.push_back(paged(Obj{{"name", p.name}, {"atMs", milliseconds(p.atMs)}}, p.pageMs));
  for (const auto& r : requests_) {
    requests.push_back(Obj{{"atMs", milliseconds(r.atMs)},
                           {"by", r.by},
                           {"url", r.url},
                           {"method", r.method},
                           {"decision", r.decision},
                           {"reason", r.reason},
                           {"status", r.status},
                           {"bytes", r.bytes}});
  }
  for (const auto& m : messages_) {
    messages.push_back(
        paged(Obj{{"atMs", milliseconds(m.atMs)}, {"text", m.text}, {"verdict", m.verdict}, {"problem", m.problem}},
              m.pageMs));
  }
  for (const auto& c : comparisons_) {
    comparisons.push_back(paged(Obj{{"atMs", milliseconds(c.atMs)},
                                    {"index", c.index},
                                    {"type", c.type},
                                    {"match", c.match},
                                    {"path", c.path},
                                    {"saved", embedded(c.saved)},
                                    {"presented", embedded(c.presented)}},
                                c.pageMs));
  }
  for (const auto& n : notes_) {
    notes.push_back(
        paged(Obj{{"atMs", milliseconds(n.atMs)}, {"kind", n.kind}, {"text", n.text}, {"url", n.url}, {"line", n.line}},
              n.pageMs));
  }
  for (const auto& f : frames_) {
    frames.push_back(paged(Obj{{"atMs", milliseconds(f.atMs)},
                               {"name", f.name},
                               {"kind", f.kind},
                               {"index", f.index},
                               {"type", f.type},
                               {"bytes", f.bytes},
                               {"sha256", f.sha256},
                               {"captureMs", milliseconds(f.captureMs)},
                               {"late", f.late},
                               {"captures", f.captures},
                               {"stable", f.stable}},
                           f.pageMs));
    // Written only when true, so a reader must take a missing key as false.
    if (f.sameTask) std::get<Obj>(frames.back().v).emplace("sameTask", true);
    // Amounts that were not read leave the key out, while a reading that found none writes an
    // empty array.
    if (f.amounts) {
      Arr amounts;
      for (const auto& a : *f.amounts) {
        amounts.push_back(Obj{{"pointer", a.pointer},
                              {"declared", a.declared ? json::Value(*a.declared) : json::Value(nullptr)},
                              {"style", a.style},
                              {"shown", a.shown},
                              {"x", a.x},
                              {"y", a.y},
                              {"width", a.width},
                              {"height", a.height},
                              {"visible", a.visible}});
        // Amounts read from the layout end here; the keys below exist only for drawn text.
        if (a.read == kReadLayout) continue;
        // Refers to the element just pushed, so it must not be used after another push into
        // amounts, which may move the elements.
        auto& o = std::get<Obj>(amounts.back().v);
        o.emplace("read", a.read);
        o.emplace("font", a.font);
        // A negative score means there was none and becomes null, unlike a real score of 0, which
        // is written as 0.000.
        o.emplace("score", a.score < 0 ? json::Value(nullptr) : score(a.score));
        o.emplace("unread", a.unread);
        o.emplace("readMs", milliseconds(a.readMs));
      }
      std::get<Obj>(frames.back().v).emplace("amounts", std::move(amounts));
    }
  }
  Arr failures;
  for (const auto& f : failure_) failures.push_back(Obj{{"phase", f.phase}, {"budget", f.budget}, {"error", f.error}});
  // Missing conditions are written as null under their key, whereas a missing clock leaves its key
  // out.
  json::Value conditions = nullptr;
  if (!conditions_.empty()) conditions = conditionsValue(conditions_.front());
  std::optional<json::Value> clock;
  if (!clock_.empty()) {
    const auto& c = clock_.front();
    clock = Obj{{"name", c.name}, {"seed", c.seed}, {"frameMs", milliseconds(c.frameMs)}};
  }
  Obj top{{"trace", 1},
          {"phases", std::move(phases)},
          {"failures", std::move(failures)},
          {"requests", std::move(requests)},
          {"messages", std::move(messages)},
          {"comparisons", std::move(comparisons)},
          {"notes", std::move(notes)},
          {"frames", std::move(frames)},
          {"framesSkipped", framesSkipped_},
          {"conditions", std::move(conditions)}};
  // Added after the fixed keys because an Obj initializer cannot leave an entry out conditionally.
  if (clock) top.emplace("clock", std::move(*clock));
  std::string out = json::writeValueTree(top);
  out.push_back('\n');
  return out;
}

}  // namespace lumivane
