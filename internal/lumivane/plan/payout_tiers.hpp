#pragma once
// Payout tiers: bands of a round's payout as a multiple of the bet's cost.
// Tier 0 is no win; the boundaries (hundredths of the cost, ascending) cut
// the rest: under the first, between each pair, and the last and over.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace lumivane::plan {

// 0, under 1x, 1x to 5x, 5x to 20x, 20x to 100x, 100x and over.
inline const std::vector<std::int64_t> kDefaultTiersX100{100, 500, 2000, 10000};

// Refuses boundaries that are not positive and strictly ascending.
platform::Result<void> checkTiers(const std::vector<std::int64_t>& boundsX100);

// The tier's index: 0 for no win, then 1 to bounds.size() + 1.
std::size_t tierOf(std::int64_t payoutX100, std::int64_t costX100, const std::vector<std::int64_t>& boundsX100);

// "0", "under 1x", "1x to 5x", ..., "100x and over".
std::vector<std::string> tierNames(const std::vector<std::int64_t>& boundsX100);

// 150 -> "1.5x", 100 -> "1x".
std::string multipleText(std::int64_t x100);

}  // namespace lumivane::plan
