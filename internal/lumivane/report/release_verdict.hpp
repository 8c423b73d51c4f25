#pragma once
// The release verdict over outcomes gathered from many machines: whether
// every known order ran, once, and passed. summary.json holds it under
// "release", after the batch's own members.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "lumivane/report/summary.hpp"

namespace lumivane::report {

// An outcome that belongs to no known order, and why.
struct UnboundOutcome {
  std::string path;
  std::string why;
  static constexpr auto fields() {
    return std::tuple{json::field("path", &UnboundOutcome::path), json::field("why", &UnboundOutcome::why)};
  }
};

// With a plan: per mode and profile, what the library has against what the
// orders that passed reached (the event types their books hold, the payout
// tiers of those books); the rest is listed as not reached. Of what was
// reached, "on screen" is what their frames showed (an event type with a
// frame of its own, a tier whose round passed visual.presented), "only
// presented" what the adapter reported without a frame to show it.
struct CoverageGroup {
  std::string mode, variant, profile;
  std::vector<std::string> eventTypes, eventTypesReached, eventTypesMissed;
  std::vector<std::string> eventTypesOnScreen, eventTypesOnlyPresented;
  std::vector<std::string> tiers, tiersReached, tiersMissed;
  std::vector<std::string> tiersOnScreen, tiersOnlyPresented;
  static constexpr auto fields() {
    return std::tuple{json::field("mode", &CoverageGroup::mode),
                      json::field("variant", &CoverageGroup::variant),
                      json::field("profile", &CoverageGroup::profile),
                      json::field("eventTypes", &CoverageGroup::eventTypes),
                      json::field("eventTypesReached", &CoverageGroup::eventTypesReached),
                      json::field("eventTypesMissed", &CoverageGroup::eventTypesMissed),
                      json::field("eventTypesOnScreen", &CoverageGroup::eventTypesOnScreen),
                      json::field("eventTypesOnlyPresented", &CoverageGroup::eventTypesOnlyPresented),
                      json::field("tiers", &CoverageGroup::tiers),
                      json::field("tiersReached", &CoverageGroup::tiersReached),
                      json::field("tiersMissed", &CoverageGroup::tiersMissed),
                      json::field("tiersOnScreen", &CoverageGroup::tiersOnScreen),
                      json::field("tiersOnlyPresented", &CoverageGroup::tiersOnlyPresented)};
  }
};

// The release's tally, which every format of the report states: each known
// order is counted once, as passed, failed, errors (could not complete),
// refused or missing; flaky and duplicate name orders among those, and
// unbound outcomes are apart from the orders.
struct ReleaseVerdict {
  std::int64_t planned = 0;  // orders known
  std::int64_t ran = 0;      // orders with at least one bound outcome
  std::int64_t passed = 0;   // orders whose every outcome passed
  // Orders that ran and did not pass, by the verdict of the outcome shown
  // for them (their first that did not pass).
  std::int64_t failed = 0;
  std::int64_t errors = 0;
  std::int64_t refused = 0;
  std::vector<std::string> missing;    // names of orders with no bound outcome
  std::vector<std::string> flaky;      // names of orders with a passing and a failing outcome
  std::vector<std::string> duplicate;  // names of orders with more than one outcome
  std::vector<UnboundOutcome> unbound;
  std::vector<CoverageGroup> coverage;  // empty without a plan
  std::int64_t exit = kExitPassed;
  static constexpr auto fields() {
    return std::tuple{
        json::field("planned", &ReleaseVerdict::planned),     json::field("ran", &ReleaseVerdict::ran),
        json::field("passed", &ReleaseVerdict::passed),       json::field("failed", &ReleaseVerdict::failed),
        json::field("errors", &ReleaseVerdict::errors),       json::field("refused", &ReleaseVerdict::refused),
        json::field("missing", &ReleaseVerdict::missing),     json::field("flaky", &ReleaseVerdict::flaky),
        json::field("duplicate", &ReleaseVerdict::duplicate), json::field("unbound", &ReleaseVerdict::unbound),
        json::field("coverage", &ReleaseVerdict::coverage),   json::field("exit", &ReleaseVerdict::exit)};
  }
};

// Counts one known order in: the verdicts of the outcomes bound to it, none
// when it has none (missing). Whether it passed: it has outcomes and every
// one of them passed. The one place orders are counted.
bool countOrder(ReleaseVerdict& release, const std::string& name, const std::vector<std::string>& verdicts);

// A batch's own orders as a release, each counted with its one outcome.
ReleaseVerdict tallyOf(const std::vector<OrderOutcome>& orders);

// The tally in words, as the index and the tools' standard error say it:
// "6 orders known: 5 ran, 3 passed, 1 failed, 1 could not complete, 0
// refused, 1 missing; 1 flaky, 1 with more than one outcome; 1 outcome unbound".
std::string tallySentence(const ReleaseVerdict& release);

// Gives summary.json's own counts the release's numbers.
void setCounts(Summary& summary, const ReleaseVerdict& release);

// 0 only when every known order ran, all its outcomes passed and nothing is
// unbound.
std::int64_t releaseExit(const ReleaseVerdict& release);

// summary.json with the release verdict as its last member.
std::string releaseSummaryJSON(const Summary& summary, const ReleaseVerdict& release);
platform::Result<ReleaseVerdict> readReleaseVerdict(std::string_view summaryText);

}  // namespace lumivane::report
