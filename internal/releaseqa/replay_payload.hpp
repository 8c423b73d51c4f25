#pragma once
// The replay body served to the game: payout and cost as stake multipliers
// and the book's events array byte for byte.
#include <cstdint>
#include <string>

#include "library/book.hpp"
#include "releaseqa/artifact_json.hpp"

namespace releaseqa {

// A fresh copy of the book's raw events array once the book reproduces the scenario.
Result<std::string> ReplayEvents(const Scenario& s, const Inputs& current, const Selection& selected,
                                 const library::Book& book);
// {"payoutMultiplier":<d>,"costMultiplier":<d>,"state":<events>}; no partial body on error.
Result<std::string> ReplayPayload(const Scenario& s, const library::Book& book);
// Shortest exact decimal of value / 100.
std::string replayDecimal(std::uint64_t value);

}  // namespace releaseqa
