/*
 * Turns the raw counters of a scanned mode into the plan's text figures and a summary line.
 * libraryOf takes the figures from the scan and formats sums and ratios in 128-bit integers, so no
 * floating-point rounding enters. A figure that cannot be computed exactly is left empty, and
 * summaryLine reads that emptiness as a sign to leave the part out.
 */
#include "lumivane/plan/plan_text.hpp"

#include <algorithm>
#include <limits>

#include "lumivane/plan/payout_tiers.hpp"

namespace lumivane::plan {
namespace {

using U128 = unsigned __int128;
constexpr U128 kU128Max = std::numeric_limits<U128>::max();
constexpr std::uint64_t kRtpScale = 1000000;  // six decimals

// n / d rounded half up, as text with `decimals` digits after the point;
// empty when the scaled numerator does not fit.
std::string ratioText(U128 n, U128 d, std::uint64_t scale, int decimals) {
  // The division tests the product before it is formed, and the second test leaves room for the
  // rounding half; the order matters because unsigned overflow would wrap silently.
  if (d == 0 || n > kU128Max / scale || n * scale > kU128Max - d / 2) return {};
  // 2 / 3 with scale 100 is (200 + 1) / 3 = 67, which becomes "0.67".
  const U128 q = (n * scale + d / 2) / d;
  std::string whole = decimalText(q / scale), frac = decimalText(q % scale);
  // Restores leading zeros: q = 105 splits into "1" and "5", and the padding makes "1.05". scale
  // must be 10 to the power of decimals, or frac could be longer than decimals.
  frac.insert(0, static_cast<std::size_t>(decimals) - frac.size(), '0');
  return whole + "." + frac;
}

}  // namespace

std::string decimalText(U128 v) {
  std::string s;
  // The body runs before the test so that zero gives "0" and not an empty text.
  do {
    s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  std::reverse(s.begin(), s.end());
  return s;
}

ModeLibrary libraryOf(const ModeSpec& modeSpec, const ModeScan& scan, std::int64_t malformed) {
  const ModeFigures f = scan.figures();
  ModeLibrary l;
  l.mode = modeSpec.mode;
  l.variant = modeSpec.variant;
  l.costX100 = modeSpec.costX100;
  l.file = modeSpec.books;
  l.weightsFile = modeSpec.weights;
  l.books = static_cast<std::int64_t>(f.books);
  l.events = static_cast<std::int64_t>(f.events);
  l.malformed = malformed;
  for (const auto& t : f.types) {
    l.eventTypes.push_back({t.type, static_cast<std::int64_t>(t.events), static_cast<std::int64_t>(t.books)});
  }
  if (f.books > 0) {
    l.minPayoutX100 = std::to_string(f.minPayoutX100);
    l.maxPayoutX100 = std::to_string(f.maxPayoutX100);
    // Still in hundredths: payouts 100 and 201 have the mean "150.50".
    if (f.sumsExact) l.meanPayoutX100 = ratioText(f.payoutSumX100, f.books, 100, 2);
  }
  const auto names = tierNames(scan.options().tiersX100);
  for (std::size_t t = 0; t < names.size(); ++t) {
    l.tiers.push_back({names[t], static_cast<std::int64_t>(f.tierBooks[t])});
  }
  if (scan.options().weighted && f.sumsExact) {
    l.totalWeight = decimalText(f.weightSum);
    const auto cost = static_cast<U128>(scan.options().costX100);
    // Payout and cost are both in hundredths, so the units cancel. Weights 1 and 3 with payouts
    // 400 and 0 at cost 100 give 400 / (4 * 100), "1.000000". A weight sum of zero leaves the text
    // empty.
    if (f.weightSum <= kU128Max / cost) l.rtp = ratioText(f.weightedPayoutSumX100, f.weightSum * cost, kRtpScale, 6);
  }
  return l;
}

std::string summaryLine(const ModeLibrary& l, const ModeCoverage& c) {
  std::string s = "  " + l.mode + (l.variant.empty() ? "" : "/" + l.variant) + ": " + std::to_string(l.books) +
                  " books, " + std::to_string(l.malformed) + " malformed, " + std::to_string(c.eventTypes) +
                  " event types (" + std::to_string(c.eventTypesCovered) + " covered), " +
                  std::to_string(c.tiersCovered.size()) + " of " + std::to_string(c.tiers.size()) + " tiers";
  // Also keeps std::stoll away from empty text, on which it throws. The multiples here are of 100,
  // the base stake, not of the mode's cost.
  if (!l.maxPayoutX100.empty()) {
    s += ", payout " + multipleText(std::stoll(l.minPayoutX100)) + " to " + multipleText(std::stoll(l.maxPayoutX100)) +
         " of the base stake";
  }
  if (!l.rtp.empty()) s += ", return to player " + l.rtp;
  return s + "; " + std::to_string(c.books) + " books chosen, " + std::to_string(c.orders) + " orders\n";
}

}  // namespace lumivane::plan
