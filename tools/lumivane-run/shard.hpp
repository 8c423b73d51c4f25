#pragma once
// Splitting a batch between CI jobs: job I of N takes every N-th work order,
// starting from the I-th (counted from 0), so N jobs together take every
// order exactly once.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace lumivane::runcmd {

struct Shard {
  std::size_t index = 0;  // 0 .. count-1
  std::size_t count = 1;
};

// "I/N" with 0 <= I < N; anything else is refused with a sentence saying why.
platform::Result<Shard> parseShard(std::string_view text);

// The orders this shard takes, in their given order.
std::vector<std::string> shardOrders(const std::vector<std::string>& orders, const Shard& shard);

}  // namespace lumivane::runcmd
