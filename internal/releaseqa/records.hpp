/*
 * Plain value types that carry a release check from its inputs to its outcome, each paired with a
 * static fields() tuple that gives the JSON code its member names and order. A Scenario nests
 * Inputs, Selection and Profile and adds digests of a book and its event list, while an
 * Observation points back to a scenario by digest. Nothing here checks a value: a record can hold
 * anything until a validator has accepted it.
 */
#pragma once
// The release-QA evidence records. Field order is the canonical JSON order;
// every digest over a record depends on it.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/json_record.hpp"

namespace releaseqa {

namespace json = platform::json;

// Validate refuses a scenario with any other number, so a default-constructed Scenario, whose
// schema is 0, never passes.
inline constexpr std::int64_t Schema = 1;
// Positions 0 to 4095 are accepted; the quick reading and the validators both refuse a 4097th
// event.
inline constexpr std::size_t MaxEvents = 4096;
// 4 x 1024 x 1024 bytes, that is 4 MiB.
inline constexpr std::size_t MaxArtifactBytes = 4194304;
// The runtime errors one observation may report, and the length of each.
inline constexpr std::size_t MaxObservedErrors = 128;
inline constexpr std::size_t MaxObservedErrorBytes = 2048;

// Three names, then seven digests: validateInputs holds the first three to the name pattern and
// the rest to 64 lowercase hex characters. A new member must be added by hand to fields(),
// validateInputs and explainInputs, and it changes the digest of every Inputs and Scenario.
struct Inputs {
  std::string projectId;
  std::string gameId;
  std::string revision;
  std::string sourceSha256;
  std::string frontendSha256;
  std::string mathSha256;
  std::string artSha256;
  std::string soundSha256;
  std::string motionSha256;
  std::string animationSha256;
  // A member left out of this tuple would still count in operator== but stay unknown to code that
  // walks the fields.
  static constexpr auto fields() {
    return std::tuple{json::field("projectId", &Inputs::projectId),
                      json::field("gameId", &Inputs::gameId),
                      json::field("revision", &Inputs::revision),
                      json::field("sourceSha256", &Inputs::sourceSha256),
                      json::field("frontendSha256", &Inputs::frontendSha256),
                      json::field("mathSha256", &Inputs::mathSha256),
                      json::field("artSha256", &Inputs::artSha256),
                      json::field("soundSha256", &Inputs::soundSha256),
                      json::field("motionSha256", &Inputs::motionSha256),
                      json::field("animationSha256", &Inputs::animationSha256)};
  }
  friend bool operator==(const Inputs&, const Inputs&) = default;
};

// Both numbers are kept as canonical decimal text. The bookId may be "0", but costX100 must be
// positive; it counts hundredths, so "250" is a cost of 2.5. The variant may be empty, the mode
// may not.
struct Selection {
  std::string mode;
  std::string variant;
  std::string bookId;
  std::string costX100;
  static constexpr auto fields() {
    return std::tuple{json::field("mode", &Selection::mode), json::field("variant", &Selection::variant),
                      json::field("bookId", &Selection::bookId), json::field("costX100", &Selection::costX100)};
  }
  friend bool operator==(const Selection&, const Selection&) = default;
};

// A valid viewport has width and height both 0 or both from 1 to MaxViewport; the defaults form
// the first case.
struct Profile {
  std::string name;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string currency;
  std::string language;
  bool reducedMotion = false;
  // Absent (null) and present-but-empty ([]) are different values.
  std::optional<std::vector<std::string>> actions;
  static constexpr auto fields() {
    return std::tuple{
        json::field("name", &Profile::name),         json::field("width", &Profile::width),
        json::field("height", &Profile::height),     json::field("currency", &Profile::currency),
        json::field("language", &Profile::language), json::field("reducedMotion", &Profile::reducedMotion),
        json::field("actions", &Profile::actions)};
  }
  friend bool operator==(const Profile&, const Profile&) = default;
};

// The index must equal the event's position in its list. When the quick reading collects
// summaries, sha256 is the digest of the event's raw bytes from opening to closing brace;
// otherwise it stays empty, which validateTrace refuses.
struct Event {
  std::int64_t index = 0;
  std::string type;
  std::string sha256;
  static constexpr auto fields() {
    return std::tuple{json::field("index", &Event::index), json::field("type", &Event::type),
                      json::field("sha256", &Event::sha256)};
  }
  friend bool operator==(const Event&, const Event&) = default;
};

// The record's own sha256 covers all its other members, nested ones included, so it has to be
// computed with scenarioDigest after the last change to them.
struct Scenario {
  std::int64_t schema = 0;
  Inputs inputs;
  Selection selection;
  Profile profile;
  std::string bookSha256;
  std::string eventsSha256;
  // Hundredths as decimal text, "0" allowed: "1234" reads as 12.34 in the replay body.
  std::string payoutX100;
  // Absent and empty stay distinct in the record, though validateTrace refuses both.
  std::optional<std::vector<Event>> events;
  std::string sha256;
  static constexpr auto fields() {
    return std::tuple{
        json::field("schema", &Scenario::schema),         json::field("inputs", &Scenario::inputs),
        json::field("selection", &Scenario::selection),   json::field("profile", &Scenario::profile),
        json::field("bookSha256", &Scenario::bookSha256), json::field("eventsSha256", &Scenario::eventsSha256),
        json::field("payoutX100", &Scenario::payoutX100), json::field("events", &Scenario::events),
        json::field("sha256", &Scenario::sha256)};
  }
  friend bool operator==(const Scenario&, const Scenario&) = default;
};

// Names its scenario and inputs by digest, but carries the profile and events in full.
struct Observation {
  std::string scenarioSha256;
  std::string inputsSha256;
  std::string collector;
  std::string runtime;
  Profile profile;
  bool completed = false;
  std::string displayedPayoutX100;
  std::optional<std::vector<Event>> events;
  std::optional<std::vector<std::string>> errors;
  static constexpr auto fields() {
    return std::tuple{json::field("scenarioSha256", &Observation::scenarioSha256),
                      json::field("inputsSha256", &Observation::inputsSha256),
                      json::field("collector", &Observation::collector),
                      json::field("runtime", &Observation::runtime),
                      json::field("profile", &Observation::profile),
                      json::field("completed", &Observation::completed),
                      json::field("displayedPayoutX100", &Observation::displayedPayoutX100),
                      json::field("events", &Observation::events),
                      json::field("errors", &Observation::errors)};
  }
  friend bool operator==(const Observation&, const Observation&) = default;
};

struct Check {
  std::string id;
  std::string status;
  std::string detail;
  static constexpr auto fields() {
    return std::tuple{json::field("id", &Check::id), json::field("status", &Check::status),
                      json::field("detail", &Check::detail)};
  }
  friend bool operator==(const Check&, const Check&) = default;
};

}  // namespace releaseqa
