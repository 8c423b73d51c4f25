/*
 * Turns an order's run budget into the time its child process gets: 5000 ms becomes 35000 unless
 * the ceiling is lower. Work that does not decode yields 0, which selects the ceiling.
 */
#include "lumivane/supervise/worker_bound.hpp"

#include <algorithm>

#include "lumivane/run/worker_main.hpp"
#include "lumivane/work/types.hpp"

namespace lumivane::supervise {

std::chrono::milliseconds childDeadline(std::int64_t timeoutMs) {
  const auto ceiling = std::chrono::duration_cast<std::chrono::milliseconds>(kOverallDeadline + kBoundMargin);
  if (timeoutMs <= 0) return ceiling;
  return std::min(std::chrono::milliseconds(timeoutMs) + kBoundMargin, ceiling);
}

std::int64_t budgetOf(std::string_view work) {
  auto decoded = DecodeWork(work);
  return decoded ? decoded->timeoutMs : 0;
}

}  // namespace lumivane::supervise
