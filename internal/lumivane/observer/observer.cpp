/*
 * Follows an adapter's messages through one replay of a saved round and gathers what was observed
 * in `result`. Each raw message goes from receive() to judge(), which decodes it and hands it to
 * the handler listed for its type in kRoutes; a refusal becomes a recorded problem. The order
 * required is ready, round-start, an event-start and event pair for each saved event, then
 * round-end, and a control may start only between the two messages of a pair. newObserver sets up
 * the state, and an attached trace is told of messages, comparisons and problems.
 */
#include "lumivane/observer/observer.hpp"

#include <array>
#include <optional>

#include "lumivane/observer/event_difference.hpp"
#include "lumivane/observer/event_equivalence.hpp"
#include "platform/json_tokenizer.hpp"
#include "releaseqa/artifact_json.hpp"

namespace lumivane {

namespace {

constexpr std::string_view kMessageTooLarge = "adapter message exceeds limit";
constexpr std::string_view kInvalidMessage = "invalid adapter message";
constexpr std::string_view kBadDeclaration = "duplicate or invalid adapter declaration";
constexpr std::string_view kBadRoundStart = "invalid round start";
constexpr std::string_view kStartedDiffers = "started event differs from saved replay";
constexpr std::string_view kCompletedDiffers = "completed event differs from saved replay";
constexpr std::string_view kEarlyRoundEnd = "round ended before all event handlers completed";
constexpr std::string_view kBadControlStart = "control started outside an active event or repeated";
constexpr std::string_view kBadAcknowledgment = "invalid action acknowledgment";
constexpr std::string_view kUnknownMessage = "unknown adapter message";
constexpr std::string_view kAdapterErrorPrefix = "adapter: ";

constexpr std::string_view kActionPass = "pass";
constexpr std::string_view kActionDetail = "Game adapter completed the requested control.";

// A message with another version is refused as invalid before its type is looked at.
constexpr std::int64_t kHookVersion = 1;
constexpr std::size_t kMaxAdapterIdBytes = 128;

// The only part of the book the observer needs before the strict reading:
// each saved event as its own text.
struct savedReplay {
  std::optional<std::vector<json::RawJSON>> events;
  static constexpr auto fields() { return std::tuple{json::field("events", &savedReplay::events)}; }
};

// For the trace: the presented event against the saved one at position n,
// which the caller has already judged. An index or type other than the
// expected one is shown as the two {"index","type"} pairs.
void traceComparison(const observer& o, const hook& h, std::size_t n, bool match) {
  TraceComparison c{.index = static_cast<std::int64_t>(n), .type = h.eventType, .match = match};
  // The saved texts and the scenario's typed events are separate lists, so position n must exist
  // in both before either is indexed.
  const bool known = n < o.events.size() && o.scenario.events && n < o.scenario.events->size();
  if (known) c.type = (*o.scenario.events)[n].type;
  if (!match) {
    auto pair = [](std::int64_t index, std::string_view type) {
      return json::writeValueTree(json::Value::Object{{"index", index}, {"type", type}});
    };
    if (!known) {
      // With no saved event at this position there is nothing to compare, so the presented text is
      // shown in full.
      c.presented = h.eventJSON;
    } else if (h.index != c.index || h.eventType != c.type) {
      c.saved = pair(c.index, c.type);
      c.presented = pair(h.index, h.eventType);
    } else if (auto d = firstDifference(o.events[n], h.eventJSON)) {
      c.path = std::move(d->path), c.saved = std::move(d->saved), c.presented = std::move(d->presented);
    }
  }
  o.trace->comparison(std::move(c));
}

// The event the adapter must present next: position n = completed events.
bool matchesExpected(const observer& o, const hook& h) {
  // Only acceptEvent adds to result.events, so both messages of a pair are held against the same
  // n: with two events completed, event-start and event must each carry index 2. sameEvent stands
  // last so that a wrong index or type is refused without parsing the texts.
  const std::size_t n = o.result.events.size();
  const bool match = n < o.events.size() && o.scenario.events && n < o.scenario.events->size() && h.index >= 0 &&
                     static_cast<std::uint64_t>(h.index) == n && h.eventType == (*o.scenario.events)[n].type &&
                     sameEvent(h.eventJSON, o.events[n]);
  if (o.trace != nullptr) traceComparison(o, h, n, match);
  return match;
}

// Each handler applies its effect and answers true, or changes nothing and
// answers false; the caller then records the route's refusal.
bool acceptReady(observer& o, const hook& h) {
  // The first accepted declaration fixes the adapter's id; later ones are refused. The limit
  // counts bytes: 128 pass, 129 do not.
  if (o.ready || h.id.empty() || h.id.size() > kMaxAdapterIdBytes) return false;
  o.ready = true;
  o.result.adapter = h.id;
  return true;
}

bool acceptRoundStart(observer& o, const hook&) {
  auto& life = o.result.lifecycle;
  // roundStarts stays at 1 after the round ends, so one observer accepts a single round.
  if (!o.ready || life.active || life.roundStarts != 0) return false;
  life.roundStarts = 1;
  life.active = true;
  return true;
}

bool acceptEventStart(observer& o, const hook& h) {
  // The state is checked before the event, so a message out of turn is refused without a
  // comparison in the trace.
  if (!o.result.lifecycle.active || o.pendingEvent || !matchesExpected(o, h)) return false;
  o.pendingEvent = true;
  return true;
}

bool acceptEvent(observer& o, const hook& h) {
  if (!o.result.lifecycle.active || !o.pendingEvent || !matchesExpected(o, h)) return false;
  // matchesExpected has just shown that this position exists. The copy comes from the scenario,
  // not the message, and adding it moves the expected position on by one.
  o.result.events.push_back((*o.scenario.events)[o.result.events.size()]);
  o.pendingEvent = false;
  return true;
}

bool acceptRoundEnd(observer& o, const hook& h) {
  auto& life = o.result.lifecycle;
  // Every saved event must have been completed, not merely started. Clearing `active` below makes
  // a second round-end fail this same test.
  if (!life.active || o.pendingEvent || o.result.events.size() != o.events.size()) return false;
  life.roundEnds += 1;
  life.active = false;
  o.result.completed = true;
  // These reported values replace the starting ones from newObserver; they are not compared with
  // the scenario here.
  o.result.displayedPayoutX100 = h.displayedPayoutX100;
  o.result.profile.currency = h.currency;
  o.result.profile.language = h.language;
  return true;
}

bool acceptActionStart(observer& o, const hook& h) {
  // Entries in actionsStarted are not removed when a control completes, so each control can start
  // once per observer, even if a later event is pending.
  if (!o.result.lifecycle.active || !o.pendingEvent || !isControl(h.name) || o.actionsStarted.contains(h.name)) {
    return false;
  }
  o.actionsStarted[h.name] = true;
  o.actionsPending[h.name] = true;
  return true;
}

bool acceptAction(observer& o, const hook& h) {
  auto it = o.actionsPending.find(h.name);
  // Only the pending mark counts, not the event: an acknowledgment may come after its event has
  // completed, but a second one for the same control is refused.
  if (it == o.actionsPending.end() || !it->second || !isControl(h.name)) return false;
  it->second = false;
  o.result.actions.push_back(Action{h.name, std::string(kActionPass), std::string(kActionDetail)});
  return true;
}

bool acceptAdapterError(observer& o, const hook& h) {
  std::string text(kAdapterErrorPrefix);
  text += h.message;
  // The message itself is accepted, yet it leaves a problem in the result.
  o.problem(text);
  return true;
}

struct Route {
  std::string_view type;
  bool (*accept)(observer&, const hook&);
  std::string_view refusal;
};

// A handler that can answer false needs a refusal text, because judge()'s caller reads an empty
// one as acceptance. acceptAdapterError has none since it always answers true.
constexpr std::array kRoutes{
    Route{"ready", acceptReady, kBadDeclaration},
    Route{"round-start", acceptRoundStart, kBadRoundStart},
    Route{"event-start", acceptEventStart, kStartedDiffers},
    Route{"event", acceptEvent, kCompletedDiffers},
    Route{"round-end", acceptRoundEnd, kEarlyRoundEnd},
    Route{"action-start", acceptActionStart, kBadControlStart},
    Route{"action", acceptAction, kBadAcknowledgment},
    Route{"adapter-error", acceptAdapterError, {}},
};

}  // namespace

void observer::receive(std::string_view raw) {
  // The count, not the verdict, tells whether this message raised a problem: an accepted
  // adapter-error does, and lastProblem_ may still hold an older text.
  const std::size_t problemsBefore = problemCount_;
  const std::string_view refusal = judge(raw);
  if (!refusal.empty()) problem(refusal);
  if (trace == nullptr) return;
  trace->message(TraceMessage{.text = clipText(raw, kTraceTextBytes),
                              .verdict = refusal.empty() ? "accepted" : "refused",
                              .problem = problemCount_ != problemsBefore ? lastProblem_ : std::string()});
}

std::string_view observer::judge(std::string_view raw) {
  // Checked before decoding, so an oversized message is never parsed.
  if (raw.size() > MaxAdapterMessageBytes) return kMessageTooLarge;
  hook h;
  if (!releaseqa::Decode(raw, h) || h.version != kHookVersion) return kInvalidMessage;
  for (const Route& route : kRoutes) {
    if (route.type != h.type) continue;
    return route.accept(*this, h) ? std::string_view() : route.refusal;
  }
  return kUnknownMessage;
}

void observer::problem(std::string_view text) {
  // The trace is told before the limit below applies, so it also gets problems that no longer fit
  // in result.errors. lastProblem_ and problemCount_ change only while a trace is attached.
  if (trace != nullptr) {
    lastProblem_ = clipText(text, kTraceTextBytes);
    ++problemCount_;
    trace->note(TraceNote{.kind = "problem", .text = lastProblem_});
  }
  if (result.errors.size() >= releaseqa::MaxObservedErrors) return;
  result.errors.push_back(clipText(text, releaseqa::MaxObservedErrorBytes));
}

Result<observer> newObserver(const Work& work) {
  const std::string_view book = work.book.bytes;
  // The reader takes a top-level null for an empty record; the book must be
  // an object.
  json::Tokenizer first(book);
  if (auto t = first.next(); !t || t->kind != json::TokenKind::BeginObject) return platform::fail(ErrInvalid);
  savedReplay saved;
  if (!json::readRecord(book, saved, json::Unknown::Ignore)) return platform::fail(ErrInvalid);

  observer o;
  o.scenario = work.scenario;
  // A book without events leaves the list empty, and round-end is then accepted straight after
  // round-start.
  if (saved.events) {
    o.events.reserve(saved.events->size());
    for (auto& e : *saved.events) {
      // The reader leaves a null element empty; keep the value it stood for.
      o.events.push_back(e.empty() ? std::string("null") : std::move(e.bytes));
    }
  }

  o.result.profile = work.scenario.profile;
  // Clears the actions copied with the scenario's profile, so that they do not pass for observed
  // ones.
  o.result.profile.actions.emplace();
  o.result.displayedPayoutX100 = "0";
  return o;
}

}  // namespace lumivane
