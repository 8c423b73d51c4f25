/*
 * Parses the I/N text into a shard and picks that shard's orders by stepping through the list.
 */
#include "shard.hpp"

#include <charconv>

namespace lumivane::runcmd {

namespace {

bool parseCount(std::string_view text, std::size_t& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The parse stops at the first character that is not a digit, so the end is compared as well:
  // "2x" is refused, and so is a number too large for the type.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

platform::Result<Shard> parseShard(std::string_view text) {
  const auto slash = text.find('/');
  Shard s;
  if (slash == std::string_view::npos || !parseCount(text.substr(0, slash), s.index) ||
      !parseCount(text.substr(slash + 1), s.count)) {
    return platform::fail(platform::Error{"shard \"" + std::string(text) + "\" is not I/N with two whole numbers"});
  }
  if (s.count == 0) return platform::fail(platform::Error{"shard \"" + std::string(text) + "\": N must be at least 1"});
  if (s.index >= s.count) {
    return platform::fail(platform::Error{"shard \"" + std::string(text) + "\": I counts from 0 and must be below N"});
  }
  return s;
}

std::vector<std::string> shardOrders(const std::vector<std::string>& orders, const Shard& shard) {
  std::vector<std::string> out;
  // Shard 1/3 of 7 orders takes indexes 1 and 4. An index past the end gives an empty list; a
  // count of 0 would never advance.
  for (std::size_t i = shard.index; i < orders.size(); i += shard.count) out.push_back(orders[i]);
  return out;
}

}  // namespace lumivane::runcmd
