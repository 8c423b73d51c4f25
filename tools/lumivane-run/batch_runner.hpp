#pragma once
// Runs the orders of a batch, at most `jobs` at once, each in a child process
// of its own (this program in its one-order mode, in a process group of its
// own), so that a crash or a hang of one never disturbs another. A child that
// overruns its order's budget by a generous margin is asked to stop, then
// killed, and always waited for; a browser it left is ended and its profile
// removed.
#include <chrono>
#include <string>
#include <vector>

#include "lumivane/report/summary.hpp"
#include "order_outcome.hpp"
#include "platform/context.hpp"
#include "progress.hpp"

namespace lumivane::runcmd {

struct BatchSettings {
  std::string self;  // this program's executable
  std::string browser;
  std::size_t jobs = 1;
  // Passed on to every child as its operands after the four of the order.
  std::vector<std::string> baselineOperands;
  bool realClock = false;  // the children keep the page on the real clock
  bool webkit = false;     // the children show the page in WebKit (Linux), on the real clock
};

// The outcomes in the order of `orders`. Cancelling `ctx` (SIGINT) stops
// the children that run and starts no more.
std::vector<OrderOutcome> runBatch(const platform::Context& ctx, const std::vector<OrderJob>& orders,
                                   const BatchSettings& settings, BatchProgress& progress);

}  // namespace lumivane::runcmd
