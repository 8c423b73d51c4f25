/*
 * Builds frame file names and parses them back into position, kind, event index and type. The
 * parser eats the name from the front, each helper removing what it matched, and refuses the name
 * at the first part that does not fit. Writer and parser share the suffix, the type length limit
 * and the rule for dots, so a change to one of these has to suit both.
 */
#include "lumivane/baseline/frame_name.hpp"

#include <charconv>
#include <cstdio>

#include "platform/file_name.hpp"

namespace lumivane::baseline {

namespace {

constexpr std::string_view kSuffix = ".png";
constexpr std::size_t kMinPositionDigits = 3;
// Enough for any round's frames, few enough that the number fits.
constexpr std::size_t kMaxNumberDigits = 9;
constexpr std::string_view kEmptyType = "_";

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isTypeChar(char c) { return platform::isFileNameByte(c, platform::Dots::Replace); }

// Reads the digits at the front of `text` into `out`, leaving the rest.
bool takeNumber(std::string_view& text, std::size_t minDigits, std::int64_t& out) {
  std::size_t n = 0;
  while (n < text.size() && isDigit(text[n])) ++n;
  // Longer numbers are refused, not cut, so the largest value is 999999999 and the conversion
  // cannot overflow. With three digits required, "07" fails while "0007" reads as 7. On refusal
  // `text` is left as it was.
  if (n < minDigits || n > kMaxNumberDigits) return false;
  // from_chars reads a range: no terminator is needed.
  std::from_chars(text.data(), text.data() + n, out);  // NOLINT(bugprone-suspicious-stringview-data-usage)
  text.remove_prefix(n);
  return true;
}

bool takePrefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

}  // namespace

std::string FrameName::identity() const {
  switch (kind) {
    case Kind::Ready: return "ready";
    case Kind::Final: return "final";
    case Kind::Event: break;
  }
  return "event-" + std::to_string(eventIndex) + "-" + type;
}

std::string frameName(std::size_t position, std::string_view kind, std::int64_t index, std::string_view type) {
  char prefix[32];
  // Three digits are a minimum, not a width: 7 gives "007-" and 1234 gives "1234-".
  std::snprintf(prefix, sizeof prefix, "%03zu-", position);
  std::string name = prefix;
  name += kind;
  if (kind == "event") {
    name += '-';
    name += std::to_string(index);
    name += '-';
    name += type.empty() ? std::string(kEmptyType)
                         : platform::fileNameSafe(type.substr(0, kMaxTypeInName), platform::Dots::Replace);
  }
  name += kSuffix;
  return name;
}

std::optional<FrameName> parseFrameName(std::string_view name) {
  if (!name.ends_with(kSuffix)) return std::nullopt;
  name.remove_suffix(kSuffix.size());
  FrameName f;
  if (!takeNumber(name, kMinPositionDigits, f.position) || !takePrefix(name, "-")) return std::nullopt;
  // The whole remainder must match, so 002-event-1-final.png goes on to be read as an event of
  // type "final".
  if (name == "ready" || name == "final") {
    f.kind = name == "ready" ? FrameName::Kind::Ready : FrameName::Kind::Final;
    return f;
  }
  f.kind = FrameName::Kind::Event;
  // The index takes digits alone, so a negative one such as "event--1-x" is refused.
  if (!takePrefix(name, "event-") || !takeNumber(name, 1, f.eventIndex) || !takePrefix(name, "-")) {
    return std::nullopt;
  }
  if (name.empty() || name.size() > kMaxTypeInName) return std::nullopt;
  for (char c : name) {
    if (!isTypeChar(c)) return std::nullopt;
  }
  f.type = name;
  return f;
}

}  // namespace lumivane::baseline
