#pragma once
// Work spread over a few threads: each index is taken by exactly one
// thread, which owns what that index names (its own slot of the results and
// its own folder); the counter is the only thing the threads share. The
// calling thread takes indexes too, and all have finished on return.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace lumivane::gather {

template <class Fn>
void parallelEach(std::size_t count, std::size_t threads, const Fn& fn) {
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (std::size_t i = next++; i < count; i = next++) fn(i);
  };
  std::vector<std::jthread> helpers;
  const std::size_t extra = std::min(threads, count) > 0 ? std::min(threads, count) - 1 : 0;
  for (std::size_t t = 0; t < extra; ++t) helpers.emplace_back(drain);
  drain();
}

}  // namespace lumivane::gather
