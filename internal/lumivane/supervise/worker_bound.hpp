#pragma once
// How long a tool lets the worker's code run in a child process before it
// steps in: the order's budget with room for the browser's start and the
// final phase, never beyond the worker's own overall deadline with that room.
#include <chrono>
#include <cstdint>
#include <string_view>

namespace lumivane::supervise {

// Browser start, page set-up and the final phase on a loaded machine.
inline constexpr auto kBoundMargin = std::chrono::seconds(30);

// The bound of a child whose order has this run budget (0 when unknown).
std::chrono::milliseconds childDeadline(std::int64_t timeoutMs);

// The run budget of these work-order bytes by the strict decoder, 0 when they
// do not decode (the worker then refuses the order at once).
std::int64_t budgetOf(std::string_view work);

}  // namespace lumivane::supervise
