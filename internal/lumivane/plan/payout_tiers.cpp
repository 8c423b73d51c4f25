/*
 * Sorts payouts into bands of the bet's cost and words the names of those bands. tierOf and
 * tierNames walk the same boundary list and agree on position: n boundaries give n + 2 tiers, so a
 * tier number indexes the names directly. Both rely on boundaries that checkTiers accepts.
 */
#include "lumivane/plan/payout_tiers.hpp"

namespace lumivane::plan {

platform::Result<void> checkTiers(const std::vector<std::int64_t>& boundsX100) {
  for (std::size_t i = 0; i < boundsX100.size(); ++i) {
    if (boundsX100[i] <= 0 || (i > 0 && boundsX100[i] <= boundsX100[i - 1])) {
      return platform::fail("tiers: boundaries must be positive and strictly ascending");
    }
  }
  return {};
}

std::size_t tierOf(std::int64_t payoutX100, std::int64_t costX100, const std::vector<std::int64_t>& boundsX100) {
  if (payoutX100 == 0) return 0;
  // payout / cost < bound / 100, in integers wide enough for any two int64s.
  const __int128 scaled = static_cast<__int128>(payoutX100) * 100;
  // With the default boundaries and cost 100, payout 500 scales to 50000; 500 * 100 is not above
  // that but 2000 * 100 is, so the tier is 3, "5x to 20x". A payout right on a boundary belongs to
  // the higher tier.
  std::size_t t = 1;
  for (const std::int64_t b : boundsX100) {
    if (scaled < static_cast<__int128>(b) * costX100) return t;
    ++t;
  }
  return t;
}

std::string multipleText(std::int64_t x100) {
  std::string s = std::to_string(x100 / 100);
  if (const std::int64_t cents = x100 % 100; cents != 0) {
    s += '.';
    // The tens digit is written even when it is zero: 105 gives "1.05x".
    s += static_cast<char>('0' + cents / 10);
    if (cents % 10 != 0) s += static_cast<char>('0' + cents % 10);
  }
  return s + "x";
}

std::vector<std::string> tierNames(const std::vector<std::int64_t>& boundsX100) {
  std::vector<std::string> names{"0"};
  if (boundsX100.empty()) {
    names.push_back("over 0");
    return names;
  }
  names.push_back("under " + multipleText(boundsX100.front()));
  for (std::size_t i = 1; i < boundsX100.size(); ++i) {
    names.push_back(multipleText(boundsX100[i - 1]) + " to " + multipleText(boundsX100[i]));
  }
  names.push_back(multipleText(boundsX100.back()) + " and over");
  return names;
}

}  // namespace lumivane::plan
