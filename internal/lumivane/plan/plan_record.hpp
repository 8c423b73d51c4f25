/*
 * Holds a finished plan as plain records and states how each is written as JSON. Every struct has
 * a fields() that pairs JSON names with member pointers, and the writer works from that list. Plan
 * is the root: it nests the chosen books, the coverage and library figures of each mode, and the
 * malformed lines. The planner fills these mode by mode, and encodePlan turns the root into text.
 * A new member also needs its entry in fields(), at the place it should take in the output.
 */
#pragma once
// plan.json: what was chosen and why, the coverage reached, and the
// library's figures. Field order is the written order.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json_record.hpp"

namespace lumivane::plan {

namespace json = platform::json;

// One chosen book. makePlan sets the first six members by position, from mode to events, so
// reordering or inserting among them changes what lands where.
struct PlannedBook {
  std::string mode, variant, bookId;
  std::int64_t line = 0;
  // Text, like bookId and weight, because 64-bit values can exceed what a JSON number carries
  // exactly.
  std::string payoutX100;
  std::int64_t events = 0;
  std::vector<std::string> eventTypes;
  std::string weight;  // empty without a weights table
  std::vector<std::string> reasons;
  // One path per profile, in the order of the release's profiles, such as "orders/NAME.json".
  std::vector<std::string> orders;  // relative to the plan's folder
  static constexpr auto fields() {
    return std::tuple{json::field("mode", &PlannedBook::mode),
                      json::field("variant", &PlannedBook::variant),
                      json::field("bookId", &PlannedBook::bookId),
                      json::field("line", &PlannedBook::line),
                      json::field("payoutX100", &PlannedBook::payoutX100),
                      json::field("events", &PlannedBook::events),
                      json::field("eventTypes", &PlannedBook::eventTypes),
                      json::field("weight", &PlannedBook::weight),
                      json::field("reasons", &PlannedBook::reasons),
                      json::field("orders", &PlannedBook::orders)};
  }
};

// Figures of one event type in one mode's library; libraryOf fills it by position, so the member
// order matters.
struct TypeCount {
  std::string type;
  std::int64_t events = 0, books = 0;
  static constexpr auto fields() {
    return std::tuple{json::field("type", &TypeCount::type), json::field("events", &TypeCount::events),
                      json::field("books", &TypeCount::books)};
  }
};

// Books of one tier. libraryOf adds an entry for each tier name, also for tiers with no books, so
// the list always has two entries more than there are boundaries.
struct TierCount {
  std::string tier;
  std::int64_t books = 0;
  static constexpr auto fields() {
    return std::tuple{json::field("tier", &TierCount::tier), json::field("books", &TierCount::books)};
  }
};

// Amounts are decimal texts: sums and weights outgrow a JSON number's safe range.
struct ModeLibrary {
  std::string mode, variant, costX100, file, weightsFile;
  // malformed counts the faults reported during the mode's scan: unusable book lines and whatever
  // the weights join reports through the same sink.
  std::int64_t books = 0, events = 0, malformed = 0;
  std::vector<TypeCount> eventTypes;
  // All three stay empty when the scan took in no book, which keeps "no data" apart from a payout
  // of 0. The mean is also empty when a sum overflowed.
  std::string minPayoutX100, maxPayoutX100, meanPayoutX100;
  std::vector<TierCount> tiers;
  // Empty without a weights table, and also when a sum overflowed, since a wrapped total would
  // look like a real one.
  std::string totalWeight;
  std::string rtp;  // weighted mean payout over the cost, six decimals; empty without weights
  static constexpr auto fields() {
    return std::tuple{json::field("mode", &ModeLibrary::mode),
                      json::field("variant", &ModeLibrary::variant),
                      json::field("costX100", &ModeLibrary::costX100),
                      json::field("file", &ModeLibrary::file),
                      json::field("weightsFile", &ModeLibrary::weightsFile),
                      json::field("books", &ModeLibrary::books),
                      json::field("events", &ModeLibrary::events),
                      json::field("malformed", &ModeLibrary::malformed),
                      json::field("eventTypes", &ModeLibrary::eventTypes),
                      json::field("minPayoutX100", &ModeLibrary::minPayoutX100),
                      json::field("maxPayoutX100", &ModeLibrary::maxPayoutX100),
                      json::field("meanPayoutX100", &ModeLibrary::meanPayoutX100),
                      json::field("tiers", &ModeLibrary::tiers),
                      json::field("totalWeight", &ModeLibrary::totalWeight),
                      json::field("rtp", &ModeLibrary::rtp)};
  }
};

// What the chosen books of one mode reach, measured against what its library holds rather than
// against every configured tier.
struct ModeCoverage {
  std::string mode, variant;
  // Distinct types in the library, and how many of them occur in at least one chosen book.
  std::int64_t eventTypes = 0, eventTypesCovered = 0;
  std::vector<std::string> tiers, tiersCovered;  // the tiers the library has, and those chosen books stand in
  // orders is books times profiles: 12 books and 3 profiles give 36.
  std::int64_t books = 0, orders = 0;
  static constexpr auto fields() {
    return std::tuple{json::field("mode", &ModeCoverage::mode),
                      json::field("variant", &ModeCoverage::variant),
                      json::field("eventTypes", &ModeCoverage::eventTypes),
                      json::field("eventTypesCovered", &ModeCoverage::eventTypesCovered),
                      json::field("tiers", &ModeCoverage::tiers),
                      json::field("tiersCovered", &ModeCoverage::tiersCovered),
                      json::field("books", &ModeCoverage::books),
                      json::field("orders", &ModeCoverage::orders)};
  }
};

// One fault. For book lines, file is the name as the release states it, not the resolved path.
struct MalformedLine {
  std::string file;
  std::int64_t line = 0;
  std::string reason;
  static constexpr auto fields() {
    return std::tuple{json::field("file", &MalformedLine::file), json::field("line", &MalformedLine::line),
                      json::field("reason", &MalformedLine::reason)};
  }
};

struct Plan {
  std::int64_t schema = 1;
  // Text, because a 64-bit seed can exceed the range a JSON number holds exactly, and a rounded
  // seed would not repeat the draw.
  std::string seed;
  std::int64_t sample = 0;
  std::vector<std::int64_t> tiersX100;
  std::vector<std::string> profiles;
  std::vector<PlannedBook> books;
  std::vector<ModeCoverage> coverage;
  std::vector<ModeLibrary> library;
  std::vector<MalformedLine> malformed;  // the first MaxReportedFaults
  // Can exceed the length of the list above: 1500 faults leave 1000 entries and a total of 1500.
  std::int64_t malformedTotal = 0;
  static constexpr auto fields() {
    return std::tuple{json::field("schema", &Plan::schema),       json::field("seed", &Plan::seed),
                      json::field("sample", &Plan::sample),       json::field("tiersX100", &Plan::tiersX100),
                      json::field("profiles", &Plan::profiles),   json::field("books", &Plan::books),
                      json::field("coverage", &Plan::coverage),   json::field("library", &Plan::library),
                      json::field("malformed", &Plan::malformed), json::field("malformedTotal", &Plan::malformedTotal)};
  }
};

// A broken export can make every line a fault; the list keeps the first
// ones and the total counts all.
inline constexpr std::size_t MaxReportedFaults = 1000;

}  // namespace lumivane::plan
