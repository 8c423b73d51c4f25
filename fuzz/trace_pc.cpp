// Coverage for libFuzzer from g++'s -fsanitize-coverage=trace-pc.
//
// g++ calls __sanitizer_cov_trace_pc at the start of every basic block;
// current libFuzzer no longer counts those calls (its own definition only
// aborts), so the build links a copy of libFuzzer with that symbol weakened
// and this definition counts each block's caller address, hashed into a
// table of 8-bit counters registered with libFuzzer. Comparisons reach
// libFuzzer directly through -fsanitize-coverage=trace-cmp.
//
// This file must be compiled without coverage: it would call itself.
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kCounters = std::size_t{1} << 18;
std::uint8_t counters[kCounters];

}  // namespace

extern "C" {

void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

__attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  // Saturating like libFuzzer's own counters, so a hot block never wraps to 0.
  std::uint8_t& c = counters[(pc ^ (pc >> 18)) & (kCounters - 1)];
  if (c != 0xff) ++c;
}

}  // extern "C"

namespace {

// Registered before main, as instrumented modules register theirs.
[[gnu::constructor]] void registerCounters() { __sanitizer_cov_8bit_counters_init(counters, counters + kCounters); }

}  // namespace
