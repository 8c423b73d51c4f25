/*
 * Judges a saved scenario against the current inputs, selection and book by capturing the replay
 * again and comparing digests, events and payout, then weighs browser evidence if there is some. A
 * scenario, input set, selection or observation that breaks its validation rules ends in an error
 * without a report, while valid evidence that disagrees becomes a failed check inside one. The
 * replay half is reduced to a verdict before browser checks join the list, and those are gathered
 * apart, so each half keeps its own result.
 */
#include "releaseqa/verify.hpp"

#include <array>
#include <utility>

#include "platform/utf8.hpp"
#include "releaseqa/capture.hpp"
#include "releaseqa/validate.hpp"

namespace releaseqa {

namespace {

constexpr std::string_view kAttribution = "observation attribution and commitments required";
constexpr std::string_view kObservationLimits = "observation limits";
constexpr std::string_view kObservedEventFields = "observed event fields";
constexpr std::string_view kRuntimeErrorSize = "runtime error size";
constexpr std::string_view kObservationSize = "observation size";

constexpr std::string_view kPass = "pass";
constexpr std::string_view kFail = "fail";
constexpr std::string_view kPending = "pending";

constexpr std::size_t kMaxCollectorBytes = 128;
constexpr std::size_t kMaxRuntimeBytes = 256;
// Inclusive bound: index 4095 is accepted and 4096 is refused.
constexpr std::int64_t kMaxObservedIndex = 4095;

// The catalogue of checks: ids and the sentence each one stands for.
struct CheckText {
  std::string_view id;
  std::string_view detail;
};
constexpr CheckText kInputsCurrent{"inputs.current", "Exact project identity and discipline commitments."};
constexpr CheckText kReplaySelection{"replay.selection", "Exact mode, variant, book and cost."};
constexpr CheckText kReplayStructure{"replay.structure", "Ordered events and terminal payout agree with the book."};
constexpr CheckText kReplayBook{"replay.book", "Complete original book bytes."};
constexpr CheckText kReplayEvents{"replay.events", "Exact event bytes, order and custom fields."};
constexpr CheckText kReplayPayout{"replay.payout", "Integer payout in x100 base-stake units."};
// Reported with the pending status when no observation is given; otherwise the six browser checks
// below take its place.
constexpr CheckText kBrowserObservation{"browser.observation", "No browser execution evidence was supplied."};
constexpr CheckText kBrowserIdentity{"browser.identity",
                                     "Runner identified this exact scenario and current input set."};
constexpr CheckText kBrowserProfile{"browser.profile", "Recorded device profile and actions match the requested run."};
constexpr CheckText kBrowserCompleted{"browser.completed", "Runner reported completion of the entire replay."};
constexpr CheckText kBrowserEvents{"browser.events", "Completed event handlers match the saved ordered trace."};
constexpr CheckText kBrowserPayout{"browser.payout", "Reported displayed payout matches the published book."};
constexpr CheckText kBrowserErrors{"browser.errors", "Runner reported no runtime errors."};

Check checkOf(const CheckText& c, bool ok) { return check(std::string(c.id), ok, std::string(c.detail)); }

// Stale ids in the field order of Inputs.
using InputsField = std::string Inputs::*;
// A field without an entry here is not compared, so its change would go unreported. The report
// keeps this order: a changed artSha256 and revision give "revision", then "art".
constexpr std::array<std::pair<InputsField, std::string_view>, 10> kStaleIds{{
    {&Inputs::projectId, "project"},
    {&Inputs::gameId, "game"},
    {&Inputs::revision, "revision"},
    {&Inputs::sourceSha256, "source"},
    {&Inputs::frontendSha256, "frontend"},
    {&Inputs::mathSha256, "math"},
    {&Inputs::artSha256, "art"},
    {&Inputs::soundSha256, "sound"},
    {&Inputs::motionSha256, "motion"},
    {&Inputs::animationSha256, "animation"},
}};

// The limit counts bytes, not characters: 64 two-byte characters fill a limit of 128, and a 65th
// breaks it. Empty text is refused as well.
bool boundedText(std::string_view s, std::size_t max) {
  return !s.empty() && s.size() <= max && platform::utf8::valid(s);
}

bool sameEvents(const std::optional<std::vector<Event>>& a, const std::optional<std::vector<Event>>& b) {
  // Compared as lists: an absent list holds no events.
  static const std::vector<Event> kNone;
  // Both branches are const lvalues of one type, so neither list is copied. Vector equality also
  // makes length and order count.
  return (a ? *a : kNone) == (b ? *b : kNone);
}

}  // namespace

// Gives pass or fail only; Verify builds the pending entry by hand.
Check check(std::string id, bool ok, std::string detail) {
  return Check{std::move(id), std::string(ok ? kPass : kFail), std::move(detail)};
}

// A pending entry counts against the result just as a failed one does. An empty list gives true,
// so fill the list before asking.
bool allPass(const std::vector<Check>& checks) {
  for (const auto& c : checks) {
    if (c.status != kPass) return false;
  }
  return true;
}

// An absent action list equals an empty one, and the order of actions matters.
bool profilesEqual(const Profile& a, const Profile& b) {
  static const std::vector<std::string> kNone;
  return a.name == b.name && a.width == b.width && a.height == b.height && a.currency == b.currency &&
         a.language == b.language && a.reducedMotion == b.reducedMotion &&
         (a.actions ? *a.actions : kNone) == (b.actions ? *b.actions : kNone);
}

// An invalid set on either side is an error, so an empty result means that both sets are valid and
// no listed field differs.
Result<std::vector<std::string>> StaleInputs(const Inputs& expected, const Inputs& current) {
  LV_TRY(validateInputs(expected));
  LV_TRY(validateInputs(current));
  std::vector<std::string> stale;
  for (const auto& [field, id] : kStaleIds) {
    if (expected.*field != current.*field) stale.emplace_back(id);
  }
  return stale;
}

// Judges only the form of the evidence; whether it agrees with the scenario is left to the checks
// in Verify. The first broken rule decides the error.
Result<void> validateObservation(const Observation& o) {
  if (!validDigest(o.scenarioSha256) || !validDigest(o.inputsSha256) || !boundedText(o.collector, kMaxCollectorBytes) ||
      !boundedText(o.runtime, kMaxRuntimeBytes)) {
    return platform::fail(invalid(kAttribution));
  }
  LV_TRY(validateProfile(o.profile));
  LV_TRY(integer(o.displayedPayoutX100, false));
  const std::size_t events = o.events ? o.events->size() : 0;
  const std::size_t errors = o.errors ? o.errors->size() : 0;
  // Capping the counts first bounds the work of the loops below. An absent list counts as zero
  // entries.
  if (events > MaxEvents || errors > MaxObservedErrors) return platform::fail(invalid(kObservationLimits));
  if (o.events) {
    for (const auto& e : *o.events) {
      if (e.index < 0 || e.index > kMaxObservedIndex || !namePattern(e.type) || !validDigest(e.sha256)) {
        return platform::fail(invalid(kObservedEventFields));
      }
    }
  }
  if (o.errors) {
    for (const auto& e : *o.errors) {
      if (e.size() > MaxObservedErrorBytes || !platform::utf8::valid(e))
        return platform::fail(invalid(kRuntimeErrorSize));
    }
  }
  // Entries that each keep their own limit can still add up to too much, so the whole serialized
  // record is measured last.
  if (json::writeRecord(o, json::AbsentList::Null).size() > MaxArtifactBytes) {
    return platform::fail(invalid(kObservationSize));
  }
  return {};
}

Result<Report> Verify(const Scenario& scenario, const Inputs& current, const Selection& selected,
                      const library::Book& book, const std::optional<Observation>& observation) {
  LV_TRY(Validate(scenario));
  LV_TRY(validateSelection(selected));
  // This also validates the current inputs before their digest is taken and before Capture uses
  // them.
  LV_ASSIGN_OR_RETURN(auto stale, StaleInputs(scenario.inputs, current));
  LV_ASSIGN_OR_RETURN(const std::string inputsDigest, InputsDigest(current));

  Report r;
  r.schema = Schema;
  r.scenarioSha256 = scenario.sha256;
  r.currentInputsSha256 = inputsDigest;
  r.stale = std::move(stale);
  r.browserStatus = kPending;
  // Staleness is a failed check rather than an error, and it makes replayMatches false even if the
  // book comparisons all agree.
  r.checks.push_back(checkOf(kInputsCurrent, r.stale.empty()));
  r.checks.push_back(checkOf(kReplaySelection, selected == scenario.selection));

  // A capture that fails is evidence that does not match, not an error.
  auto captured = Capture(current, selected, scenario.profile, book);
  // Guards the reads of the capture below: when it failed, && stops before the dereference, and
  // structure, book, events and payout all fail together.
  const bool ok = captured.has_value();
  r.checks.push_back(checkOf(kReplayStructure, ok));
  r.checks.push_back(checkOf(kReplayBook, ok && captured->bookSha256 == scenario.bookSha256));
  r.checks.push_back(checkOf(kReplayEvents, ok && captured->eventsSha256 == scenario.eventsSha256 &&
                                                sameEvents(captured->events, scenario.events)));
  r.checks.push_back(checkOf(kReplayPayout, ok && captured->payoutX100 == scenario.payoutX100));
  // Must run before a browser entry is appended. A pending or failed one in the list would turn a
  // matching replay into a mismatch.
  r.replayMatches = allPass(r.checks);

  // Without an observation the report cannot pass: passed keeps its default of false and
  // observationSha256 stays empty, though replayMatches may be true.
  if (!observation) {
    r.checks.push_back(
        Check{std::string(kBrowserObservation.id), std::string(kPending), std::string(kBrowserObservation.detail)});
    return r;
  }
  const Observation& o = *observation;
  // Malformed evidence discards the report built so far, even when the replay matched.
  LV_TRY(validateObservation(o));
  r.observationSha256 = canonicalDigest(o);
  std::vector<Check> browser;
  // The observation must carry the digest of the current inputs, so evidence gathered before an
  // input changed fails here even if it names the right scenario.
  browser.push_back(checkOf(kBrowserIdentity, o.scenarioSha256 == scenario.sha256 && o.inputsSha256 == inputsDigest));
  browser.push_back(checkOf(kBrowserProfile, profilesEqual(o.profile, scenario.profile)));
  browser.push_back(checkOf(kBrowserCompleted, o.completed));
  // Events and payout are held against the saved scenario, not the fresh capture, so a failed
  // capture does not affect the browser verdict.
  browser.push_back(checkOf(kBrowserEvents, sameEvents(o.events, scenario.events)));
  browser.push_back(checkOf(kBrowserPayout, o.displayedPayoutX100 == scenario.payoutX100));
  browser.push_back(checkOf(kBrowserErrors, !o.errors || o.errors->empty()));
  r.browserStatus = allPass(browser) ? kPass : kFail;
  r.checks.insert(r.checks.end(), browser.begin(), browser.end());
  // For example, a matching replay with one reported runtime error gives replayMatches true,
  // browserStatus "fail" and passed false.
  r.passed = r.replayMatches && r.browserStatus == kPass;
  return r;
}

}  // namespace releaseqa
