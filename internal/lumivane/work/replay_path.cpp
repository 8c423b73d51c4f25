/*
 * Builds the replay path by encoding four identifiers one by one and joining them with slashes. A
 * slash inside an identifier becomes %2F, so the path keeps its four segments after the prefix.
 */
#include "lumivane/work/replay_path.hpp"

#include "platform/ascii.hpp"

namespace lumivane {

namespace {

constexpr std::string_view kReplayPrefix = "/rgs/bet/replay/";
constexpr std::string_view kSegmentMarks = "-_.~$&+:=@";

bool keptInSegment(char c) {
  return platform::isAsciiAlpha(c) || platform::isAsciiDigit(c) || kSegmentMarks.find(c) != std::string_view::npos;
}

}  // namespace

std::string encodeSegment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (char c : segment) {
    if (keptInSegment(c)) {
      out.push_back(c);
      continue;
    }
    // A plain char may be signed, and a negative value would index outside kHex. Byte 0xC3 gives
    // digits 12 and 3, written as %C3.
    const auto byte = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

std::string replayPath(const releaseqa::Scenario& scenario) {
  std::string out(kReplayPrefix);
  out += encodeSegment(scenario.inputs.gameId);
  out += '/';
  out += encodeSegment(scenario.inputs.revision);
  out += '/';
  out += encodeSegment(scenario.selection.mode);
  out += '/';
  out += encodeSegment(scenario.selection.bookId);
  return out;
}

}  // namespace lumivane
