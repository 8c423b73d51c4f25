/*
 * Decides whether records are well formed, answering with success or with one fixed reason for a
 * whole group of rules. Validate checks a scenario's schema and own digest, then hands its parts
 * to the narrower validators, and the first failure ends the check. Only the record itself is
 * judged; no book is read. The order of the checks decides which reason a caller sees, and
 * rule_explain.cpp follows the same order.
 */
#include "releaseqa/validate.hpp"

#include "platform/utf8.hpp"

namespace releaseqa {

namespace {

constexpr std::string_view kIdentity = "project, game and revision identity required";
constexpr std::string_view kInputDigest = "every input requires a lowercase SHA-256";
constexpr std::string_view kModeOrVariant = "mode or variant";
constexpr std::string_view kProfileLimits = "browser profile limits";
constexpr std::string_view kProfileText = "browser profile text";
constexpr std::string_view kTraceSize = "event trace size";
constexpr std::string_view kTraceOrder = "ordered event trace required";
constexpr std::string_view kSchemaOrDigest = "scenario schema or digest";
constexpr std::string_view kBookCommitment = "book commitment";
constexpr std::string_view kTerminalEvent = "scenario terminal event";

// Spelled out for ASCII, so the locale has no say and bytes from 0x80 up never count as letters.
bool isAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

Result<void> invalidResult(std::string_view reason) { return platform::fail(invalid(reason)); }

}  // namespace

// Texts that reach browser command lines and headers: bounded, valid UTF-8
// and free of the bytes that would cut or split a line.
bool profileText(std::string_view s) {
  // The size test comes first, so the scans run over bounded text only. The explicit length 3
  // matters: built from the bare literal, the view would stop at the leading NUL and be empty, and
  // nothing would be refused.
  return s.size() <= MaxProfileTextBytes && platform::utf8::valid(s) &&
         s.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// The first character must be a letter or digit: "v1.2" passes, "-v1" and ".v1" do not. The empty
// check must stay ahead of value[0].
bool namePattern(std::string_view value) {
  if (value.empty() || value.size() > MaxNameBytes || !isAlnum(value[0])) return false;
  for (char c : value.substr(1)) {
    if (!isAlnum(c) && c != '_' && c != '.' && c != ':' && c != '-') return false;
  }
  return true;
}

// Uppercase is refused so that a digest has a single spelling and can be compared as plain text,
// as Validate does.
bool validDigest(std::string_view value) {
  if (value.size() != 64) return false;
  for (char c : value) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<void> validateInputs(const Inputs& inputs) {
  for (const std::string* id : {&inputs.projectId, &inputs.gameId, &inputs.revision}) {
    if (!namePattern(*id)) return invalidResult(kIdentity);
  }
  for (const std::string* d : {&inputs.sourceSha256, &inputs.frontendSha256, &inputs.mathSha256, &inputs.artSha256,
                               &inputs.soundSha256, &inputs.motionSha256, &inputs.animationSha256}) {
    if (!validDigest(*d)) return invalidResult(kInputDigest);
  }
  return {};
}

// Checks first, so inputs that break a rule never get a digest.
Result<std::string> InputsDigest(const Inputs& inputs) {
  LV_TRY(validateInputs(inputs));
  return canonicalDigest(inputs);
}

Result<void> validateSelection(const Selection& selection) {
  if (!namePattern(selection.mode) || (!selection.variant.empty() && !namePattern(selection.variant))) {
    return invalidResult(kModeOrVariant);
  }
  // A bad number returns the error of integer itself, not one of the reasons above.
  LV_TRY(integer(selection.bookId, false));
  LV_TRY(integer(selection.costX100, true));
  return {};
}

Result<void> validateProfile(const Profile& profile) {
  auto outside = [](std::int64_t v) { return v < 0 || v > MaxViewport; };
  const std::size_t actions = profile.actions ? profile.actions->size() : 0;
  // Lengths are in bytes, so a three-byte character uses up three of the limit. These tests need
  // no scan of the text and come before the ones that do.
  if (profile.name.size() > MaxProfileNameBytes || profile.currency.size() > MaxLocaleBytes ||
      profile.language.size() > MaxLocaleBytes || outside(profile.width) || outside(profile.height) ||
      ((profile.width == 0) != (profile.height == 0)) || actions > MaxActions) {
    return invalidResult(kProfileLimits);
  }
  if (!profileText(profile.name) || !profileText(profile.currency) || !profileText(profile.language)) {
    return invalidResult(kProfileText);
  }
  if (profile.actions) {
    for (const auto& a : *profile.actions) {
      if (!profileText(a)) return invalidResult(kProfileText);
    }
  }
  return {};
}

// Indexes must run 0, 1, 2 without gaps or repeats: a list numbered 0, 2 is refused at i = 1.
Result<void> validateTrace(const std::optional<std::vector<Event>>& events) {
  if (!events || events->empty() || events->size() > MaxEvents) return invalidResult(kTraceSize);
  for (std::size_t i = 0; i < events->size(); ++i) {
    const Event& e = (*events)[i];
    if (e.index != static_cast<std::int64_t>(i) || !namePattern(e.type) || !validDigest(e.sha256)) {
      return invalidResult(kTraceOrder);
    }
  }
  return {};
}

// The result does not depend on what scenario.sha256 holds, so it serves both to fill in that
// member and to check it.
std::string scenarioDigest(const Scenario& scenario) {
  // The digest covers every member but itself; the member is still written,
  // as an empty text, so that the form is the same for every reader.
  Scenario copy = scenario;
  copy.sha256.clear();
  return canonicalDigest(copy);
}

Result<void> Validate(const Scenario& scenario) {
  // The digest is computed only when schema and form pass. An edit to a nested record without a
  // new digest fails here, before that record's own validator runs.
  if (scenario.schema != Schema || !validDigest(scenario.sha256) || scenarioDigest(scenario) != scenario.sha256) {
    return invalidResult(kSchemaOrDigest);
  }
  LV_TRY(validateInputs(scenario.inputs));
  LV_TRY(validateSelection(scenario.selection));
  LV_TRY(validateProfile(scenario.profile));
  if (!validDigest(scenario.bookSha256) || !validDigest(scenario.eventsSha256)) return invalidResult(kBookCommitment);
  LV_TRY(integer(scenario.payoutX100, false));
  LV_TRY(validateTrace(scenario.events));
  // Relies on validateTrace having refused an absent or empty list; placed earlier, back() could
  // be called on nothing.
  if (scenario.events->back().type != "finalWin") return invalidResult(kTerminalEvent);
  return {};
}

}  // namespace releaseqa
