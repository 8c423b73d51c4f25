/*
 * Builds the replay body from a scenario once the book has been verified against it. ReplayPayload
 * gets the events through ReplayEvents, which refuses on a mismatch before it copies them, then
 * parses both multipliers and writes them with replayDecimal. Each step that can fail comes before
 * the body is begun.
 */
#include "releaseqa/replay_payload.hpp"

#include <optional>

#include "releaseqa/verify.hpp"

namespace releaseqa {

namespace {
constexpr std::string_view kPayoutPiece = "{\"payoutMultiplier\":";
constexpr std::string_view kCostPiece = ",\"costMultiplier\":";
constexpr std::string_view kStatePiece = ",\"state\":";
}  // namespace

Result<std::string> ReplayEvents(const Scenario& s, const Inputs& current, const Selection& selected,
                                 const library::Book& book) {
  LV_ASSIGN_OR_RETURN(const auto report, Verify(s, current, selected, book, std::nullopt));
  if (!report.replayMatches) return platform::fail(ErrMismatch);
  LV_ASSIGN_OR_RETURN(const std::string_view raw, library::Events(book));
  return std::string(raw);
}

Result<std::string> ReplayPayload(const Scenario& s, const library::Book& book) {
  LV_ASSIGN_OR_RETURN(const std::string events, ReplayEvents(s, s.inputs, s.selection, book));
  LV_ASSIGN_OR_RETURN(const auto payout, integer(s.payoutX100, false));
  LV_ASSIGN_OR_RETURN(const auto cost, integer(s.selection.costX100, true));
  std::string body;
  // The 48 spare bytes cover two decimals of at most 20 characters (19 digits and a point) and the
  // closing brace.
  body.reserve(kPayoutPiece.size() + kCostPiece.size() + kStatePiece.size() + events.size() + 48);
  body += kPayoutPiece;
  body += replayDecimal(payout);
  body += kCostPiece;
  body += replayDecimal(cost);
  body += kStatePiece;
  body += events;
  body += '}';
  return body;
}

std::string replayDecimal(std::uint64_t value) {
  const std::uint64_t whole = value / 100;
  const std::uint64_t rest = value % 100;
  std::string out = std::to_string(whole);
  if (rest == 0) return out;
  out += '.';
  if (rest < 10) out += '0';
  // A trailing zero is dropped: 1250 gives 12.5, while 1205 keeps its inner zero as 12.05.
  out += std::to_string(rest % 10 == 0 ? rest / 10 : rest);
  return out;
}

}  // namespace releaseqa
