/*
 * Explains the failed checks of a judged order in plain sentences. The failed checks are taken in
 * report order, and the check's id selects where its sentences come from: the trace, the work
 * order set against the browser's result, or the report's stale inputs. Each sentence is returned
 * paired with the id of its check, so one check can give several entries or none. Nothing is
 * judged again here; the statuses in the report decide what gets explained.
 */
#include "check_differences.hpp"

#include <string>

#include "json_view.hpp"
#include "platform/json_value.hpp"
#include "platform/json_write.hpp"

namespace lumivane::runcmd {

namespace {

namespace json = platform::json;

constexpr std::string_view kFail = "fail";

// The quotes and escapes keep an empty or blank value visible in a sentence.
std::string quoted(std::string_view s) {
  std::string out;
  json::appendQuoted(out, s);
  return out;
}

// After the first mismatch the page and the saved round are out of step, so
// later comparisons repeat the same story; a few are enough.
constexpr std::size_t kMismatchesShown = 3;

// Mismatching comparisons of the trace, as sentences.
std::vector<std::string> traceMismatches(std::string_view traceJSON) {
  // A trace that does not parse gives no sentences, and the caller then falls back on the event
  // lists. With five mismatches the result is three sentences and "and 2 more comparisons that
  // differ".
  std::vector<std::string> out;
  std::size_t more = 0;
  auto tree = json::parseValueTree(traceJSON);
  if (!tree) return out;
  for (const auto& c : jsonview::array(*tree, "comparisons")) {
    // An entry without a match member is not counted as a mismatch.
    if (jsonview::member(c, "match") == nullptr || jsonview::isTrue(c, "match")) continue;
    if (out.size() == kMismatchesShown) {
      ++more;
      continue;
    }
    // Either side may be absent, as when one has no value at that path; the pointer is then null
    // and the sentence says "nothing".
    const auto* saved = jsonview::member(c, "saved");
    const auto* presented = jsonview::member(c, "presented");
    const std::string path = jsonview::text(c, "path");
    out.push_back("event " + jsonview::text(c, "index") + " (" + jsonview::text(c, "type") + "): presented differs " +
                  (path.empty() ? std::string("as a whole") : "at " + path) + ": saved " +
                  (saved ? json::writeValueTree(*saved) : "nothing") + ", presented " +
                  (presented ? json::writeValueTree(*presented) : "nothing"));
  }
  if (more > 0) out.push_back("and " + std::to_string(more) + " more comparisons that differ");
  return out;
}

// Without comparisons in the trace: the first event whose record differs,
// and how many were presented.
std::vector<std::string> eventListDifferences(const Work& work, const BrowserResult& result) {
  std::vector<std::string> out;
  // Both arms of the conditional yield a temporary, which this reference keeps alive to the end of
  // the function. A work order without events counts as an empty list.
  const auto& saved = work.scenario.events ? *work.scenario.events : std::vector<releaseqa::Event>{};
  const auto& shown = result.events;
  // Only positions present in both lists are compared; a difference in length is reported
  // separately below. With 5 saved and 3 presented, all equal so far, the only sentence is
  // "presented 3 of 5 saved events".
  for (std::size_t i = 0; i < saved.size() && i < shown.size(); ++i) {
    if (saved[i] == shown[i]) continue;
    out.push_back("event " + std::to_string(i) + ": saved " + saved[i].type + " (sha256 " + saved[i].sha256 +
                  "), presented " + shown[i].type + " (sha256 " + shown[i].sha256 + ")");
    // One shifted event makes those after it differ too, so only the first is told.
    break;
  }
  if (saved.size() != shown.size()) {
    out.push_back("presented " + std::to_string(shown.size()) + " of " + std::to_string(saved.size()) +
                  " saved events");
  }
  return out;
}

std::vector<std::string> profileDifferences(const releaseqa::Profile& want, const releaseqa::Profile& got) {
  std::vector<std::string> out;
  // Fields are compared in the text form that is shown, so each must be rendered the same way on
  // both sides.
  auto text = [&](std::string_view name, const std::string& a, const std::string& b) {
    if (a != b) out.push_back("profile " + std::string(name) + ": requested " + a + ", observed " + b);
  };
  text("name", quoted(want.name), quoted(got.name));
  text("width", std::to_string(want.width), std::to_string(got.width));
  text("height", std::to_string(want.height), std::to_string(got.height));
  text("currency", quoted(want.currency), quoted(got.currency));
  text("language", quoted(want.language), quoted(got.language));
  text("reducedMotion", want.reducedMotion ? "true" : "false", got.reducedMotion ? "true" : "false");
  // A profile without an actions list is compared as the text null.
  auto actions = [](const std::optional<std::vector<std::string>>& a) {
    return a ? json::writeRecord(*a, json::AbsentList::Null) : std::string("null");
  };
  text("actions", actions(want.actions), actions(got.actions));
  return out;
}

std::vector<std::string> sentencesFor(std::string_view id, const Work& work, const BrowserResult& result,
                                      const releaseqa::Report& report, std::string_view traceJSON) {
  // The trace's comparisons are preferred because they name the path that differs. The event lists
  // fill in when the trace gave nothing, and their count of presented events is added in either
  // case.
  if (id == "browser.events") {
    auto out = traceMismatches(traceJSON);
    for (auto& s : eventListDifferences(work, result)) {
      // The test relies on the wording in eventListDifferences: the count starts with "presented
      // ", the differing event with "event ". Rewording either one there changes what is kept
      // here.
      if (out.empty() || s.starts_with("presented ")) out.push_back(std::move(s));
    }
    return out;
  }
  if (id == "browser.completed") {
    return {"round completed: " + std::string(result.completed ? "yes" : "no") + "; round starts " +
            std::to_string(result.lifecycle.roundStarts) + ", round ends " +
            std::to_string(result.lifecycle.roundEnds)};
  }
  if (id == "browser.payout") {
    return {"displayed payout: saved " + quoted(work.scenario.payoutX100) + ", displayed " +
            quoted(result.displayedPayoutX100)};
  }
  if (id == "browser.profile") return profileDifferences(work.scenario.profile, result.profile);
  if (id == "browser.errors") {
    std::vector<std::string> out;
    for (const auto& e : result.errors) out.push_back("problem: " + e);
    return out;
  }
  if (id == "inputs.current") {
    std::vector<std::string> out;
    for (const auto& s : report.stale) out.push_back("stale input: " + s);
    return out;
  }
  // A failed check with any other id gets no sentence, and so no entry in the result.
  return {};
}

}  // namespace

std::vector<Difference> checkDifferences(const Work& work, const BrowserResult& result, const releaseqa::Report& report,
                                         std::string_view traceJSON) {
  std::vector<Difference> out;
  for (const auto& check : report.checks) {
    if (check.status != kFail) continue;
    for (auto& s : sentencesFor(check.id, work, result, report, traceJSON)) out.push_back({check.id, std::move(s)});
  }
  return out;
}

}  // namespace lumivane::runcmd
