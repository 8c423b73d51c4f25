/*
 * Turns the first broken rule of a scenario, or of its inputs, selection or profile, into one
 * sentence naming the member, what is wrong with its value and the rule. Small rule helpers each
 * check one value and give an empty text when it passes. The explain functions run them in a fixed
 * order and return the first text that is not empty, so an empty result means that none of these
 * checks failed. explainScenario reuses the other three, extending the path in `at` so that a
 * nested member is named in full.
 */
#include "releaseqa/rule_explain.hpp"

#include <array>
#include <utility>

#include "platform/json_write.hpp"
#include "platform/utf8.hpp"
#include "releaseqa/validate.hpp"

namespace releaseqa {
namespace {

constexpr std::string_view kDigestRule = "is not a lowercase SHA-256 (64 characters 0-9 a-f)";
// Counts bytes of the value itself; the quotes, any escapes and the trailing dots come on top.
constexpr std::size_t kShownBytes = 120;

// With `at` "scenario.inputs" and name "gameId" the sentence starts with member
// "scenario.inputs.gameId"; an empty `at` leaves out the dot.
std::string member(std::string_view at, std::string_view name) {
  return "member \"" + std::string(at) + (at.empty() ? "" : ".") + std::string(name) + "\": ";
}

std::string nameRule(std::string_view at, std::string_view name, std::string_view value) {
  if (namePattern(value)) return {};
  return member(at, name) + shownValue(value) + " does not match " + std::string(NamePatternText);
}

std::string digestRule(std::string_view at, std::string_view name, std::string_view value) {
  if (validDigest(value)) return {};
  return member(at, name) + shownValue(value) + " " + std::string(kDigestRule);
}

// The test is whether integer() gives a value, not what the value is, so "0" passes when
// `positive` is false.
std::string integerRule(std::string_view at, std::string_view name, std::string_view value, bool positive) {
  if (integer(value, positive)) return {};
  return member(at, name) + shownValue(value) + " is not " + (positive ? "a positive" : "an unsigned") +
         " integer in canonical decimal text (no sign or leading zero, at most 9223372036854775807)";
}

std::string textRule(std::string_view at, std::string_view name, std::string_view value) {
  if (profileText(value)) return {};
  return member(at, name) + shownValue(value) + " is not at most " + std::to_string(MaxProfileTextBytes) +
         " bytes of UTF-8 without NUL, CR or LF";
}

// Gives the size instead of the value, since the length is what breaks the rule.
std::string bytesRule(std::string_view at, std::string_view name, std::string_view value, std::size_t limit) {
  if (value.size() <= limit) return {};
  return member(at, name) + "is " + std::to_string(value.size()) + " bytes, more than " + std::to_string(limit);
}

std::string viewportRule(std::string_view at, std::string_view name, std::int64_t value) {
  if (value >= 0 && value <= MaxViewport) return {};
  return member(at, name) + std::to_string(value) + " is outside 0 to " + std::to_string(MaxViewport);
}

// The first non-empty explanation.
template <class... Texts>
std::string first(Texts&&... texts) {
  // The arguments are all computed before this runs, so a check that relies on an earlier one
  // having passed must not share a call with it. The fold only picks among finished texts, in
  // argument order.
  std::string out;
  ((out.empty() ? (out = std::forward<Texts>(texts), 0) : 0), ...);
  return out;
}

}  // namespace

// Quotes a value for a sentence, cut to kShownBytes at the end of a whole UTF-8 sequence. With 119
// ASCII bytes and then a two-byte character, 119 + 2 exceeds 120, so the cut falls at 119.
std::string shownValue(std::string_view text) {
  std::size_t cut = text.size();
  if (cut > kShownBytes) {
    cut = 0;
    while (cut < text.size()) {
      // A malformed byte has sequence length 0; counting it as 1 keeps the loop moving.
      const std::size_t n = std::max<std::size_t>(platform::utf8::sequenceLength(text, cut), 1);
      if (cut + n > kShownBytes) break;
      cut += n;
    }
  }
  std::string out;
  platform::json::appendQuoted(out, text.substr(0, cut));
  if (cut < text.size()) out += "...";
  return out;
}

std::string explainInputs(const Inputs& in, std::string_view at) {
  const std::array<std::pair<std::string_view, const std::string*>, 3> names{
      {{"projectId", &in.projectId}, {"gameId", &in.gameId}, {"revision", &in.revision}}};
  for (const auto& [name, value] : names) {
    if (auto e = nameRule(at, name, *value); !e.empty()) return e;
  }
  const std::array<std::pair<std::string_view, const std::string*>, 7> digests{{
      {"sourceSha256", &in.sourceSha256},
      {"frontendSha256", &in.frontendSha256},
      {"mathSha256", &in.mathSha256},
      {"artSha256", &in.artSha256},
      {"soundSha256", &in.soundSha256},
      {"motionSha256", &in.motionSha256},
      {"animationSha256", &in.animationSha256},
  }};
  for (const auto& [name, value] : digests) {
    if (auto e = digestRule(at, name, *value); !e.empty()) return e;
  }
  return {};
}

std::string explainSelection(const Selection& s, std::string_view at) {
  // An empty variant is accepted as it is; any other must match the name pattern.
  return first(nameRule(at, "mode", s.mode), s.variant.empty() ? std::string() : nameRule(at, "variant", s.variant),
               integerRule(at, "bookId", s.bookId, false), integerRule(at, "costX100", s.costX100, true));
}

std::string explainProfile(const Profile& p, std::string_view at) {
  const std::size_t actions = p.actions ? p.actions->size() : 0;
  std::string e =
      first(bytesRule(at, "name", p.name, MaxProfileNameBytes), bytesRule(at, "currency", p.currency, MaxLocaleBytes),
            bytesRule(at, "language", p.language, MaxLocaleBytes), viewportRule(at, "width", p.width),
            viewportRule(at, "height", p.height));
  if (!e.empty()) return e;
  // Zero means unset here, so 0 with 720 is reported while 0 with 0 passes.
  if ((p.width == 0) != (p.height == 0)) {
    return member(at, "width") + std::to_string(p.width) + " with height " + std::to_string(p.height) +
           ": width and height are both 0 or both set";
  }
  if (actions > MaxActions) {
    return member(at, "actions") + std::to_string(actions) + " controls, more than " + std::to_string(MaxActions);
  }
  // Text content is looked at only after the sizes and the action count have passed, so an
  // overlong name is reported by its length.
  e = first(textRule(at, "name", p.name), textRule(at, "currency", p.currency), textRule(at, "language", p.language));
  if (!e.empty()) return e;
  if (p.actions) {
    for (std::size_t i = 0; i < p.actions->size(); ++i) {
      if (auto t = textRule(at, "actions[" + std::to_string(i) + "]", (*p.actions)[i]); !t.empty()) return t;
    }
  }
  return {};
}

std::string explainScenario(const Scenario& s, std::string_view at) {
  if (s.schema != Schema) return member(at, "schema") + std::to_string(s.schema) + " is not " + std::to_string(Schema);
  if (auto e = digestRule(at, "sha256", s.sha256); !e.empty()) return e;
  // Compared before the members are examined: an edited scenario with a stale digest gets this
  // sentence, whatever else is wrong in it.
  if (const std::string computed = scenarioDigest(s); computed != s.sha256) {
    return member(at, "sha256") + shownValue(s.sha256) + " is not the digest of the scenario, which is " +
           shownValue(computed) + " (the scenario changed after it was made)";
  }
  const std::string a(at);
  std::string e =
      first(explainInputs(s.inputs, a + ".inputs"), explainSelection(s.selection, a + ".selection"),
            explainProfile(s.profile, a + ".profile"), digestRule(at, "bookSha256", s.bookSha256),
            digestRule(at, "eventsSha256", s.eventsSha256), integerRule(at, "payoutX100", s.payoutX100, false));
  if (!e.empty()) return e;
  // Absent and empty lists both count as 0, and the sentence tells them apart. Past this check the
  // list exists and has at least one event, which the indexing and back() below rely on.
  const std::size_t events = s.events ? s.events->size() : 0;
  if (events == 0 || events > MaxEvents) {
    return member(at, "events") + (s.events ? std::to_string(events) + " events" : std::string("absent")) +
           ", not 1 to " + std::to_string(MaxEvents);
  }
  for (std::size_t i = 0; i < events; ++i) {
    const Event& ev = (*s.events)[i];
    const std::string name = "events[" + std::to_string(i) + "]";
    // Positions start at 0, so the third event must carry index 2.
    if (ev.index != static_cast<std::int64_t>(i)) {
      return member(at, name + ".index") + std::to_string(ev.index) + " is not its position " + std::to_string(i);
    }
    if (auto t = first(nameRule(at, name + ".type", ev.type), digestRule(at, name + ".sha256", ev.sha256));
        !t.empty()) {
      return t;
    }
  }
  if (s.events->back().type != "finalWin") {
    return member(at, "events[" + std::to_string(events - 1) + "].type") + shownValue(s.events->back().type) +
           ": the last event must be \"finalWin\"";
  }
  return {};
}

}  // namespace releaseqa
