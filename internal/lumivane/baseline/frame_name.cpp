/*
 * Splits a frame file name into position, kind and, for events, index and type. The helpers each
 * take their piece off the front of the same view, so their order must follow the order of the
 * parts in the name. The first piece that does not fit makes the whole name invalid.
 */
#include "lumivane/baseline/frame_name.hpp"

#include <charconv>

namespace lumivane::baseline {

namespace {

constexpr std::string_view kSuffix = ".png";
constexpr std::size_t kMinPositionDigits = 3;
// Enough for any round's frames, few enough that the number fits.
constexpr std::size_t kMaxNumberDigits = 9;
constexpr std::size_t kMaxTypeBytes = 64;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isTypeChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

// Reads the digits at the front of `text` into `out`, leaving the rest.
bool takeNumber(std::string_view& text, std::size_t minDigits, std::int64_t& out) {
  std::size_t n = 0;
  while (n < text.size() && isDigit(text[n])) ++n;
  if (n < minDigits || n > kMaxNumberDigits) return false;
  // The result needs no check: callers ask for at least one digit, and nine digits reach at most
  // 999999999.
  std::from_chars(text.data(), text.data() + n, out);
  text.remove_prefix(n);
  return true;
}

bool takePrefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

}  // namespace

std::optional<FrameName> parseFrameName(std::string_view name) {
  if (!name.ends_with(kSuffix)) return std::nullopt;
  name.remove_suffix(kSuffix.size());
  FrameName f;
  if (!takeNumber(name, kMinPositionDigits, f.position) || !takePrefix(name, "-")) return std::nullopt;
  if (name == "ready" || name == "final") {
    f.kind = name == "ready" ? FrameName::Kind::Ready : FrameName::Kind::Final;
    return f;
  }
  f.kind = FrameName::Kind::Event;
  // "001-event-0-reveal.png" arrives here as "event-0-reveal" and leaves index 0 and "reveal",
  // which becomes the type.
  if (!takePrefix(name, "event-") || !takeNumber(name, 1, f.eventIndex) || !takePrefix(name, "-")) {
    return std::nullopt;
  }
  if (name.empty() || name.size() > kMaxTypeBytes) return std::nullopt;
  for (char c : name) {
    if (!isTypeChar(c)) return std::nullopt;
  }
  f.type = name;
  return f;
}

}  // namespace lumivane::baseline
