// Event equivalence over two texts split at the first NUL byte (which no
// JSON text may hold raw). sameEvent must be reflexive on every text that
// parses and normalises, false on every other, and symmetric.
#include <memory_resource>
#include <string>

#include "fuzz_check.hpp"
#include "lumivane/observer/event_equivalence.hpp"

namespace {

// Parses and normalises as sameEvent does, in an arena of its own.
bool normalises(std::string_view text) {
  std::pmr::monotonic_buffer_resource arena;
  auto v = lumivane::parseEvent(text, &arena);
  return v && lumivane::numberNormalize(*v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = fuzz::bytes(data, size);
  const std::size_t cut = in.find('\0');
  const std::string_view a = in.substr(0, cut);
  const std::string_view b = cut == std::string_view::npos ? a : in.substr(cut + 1);

  const bool aOk = normalises(a);
  FUZZ_CHECK(lumivane::sameEvent(a, a) == aOk, "sameEvent(a, a) differs from a's reading and normalising");
  const bool ab = lumivane::sameEvent(a, b);
  FUZZ_CHECK(ab == lumivane::sameEvent(b, a), "sameEvent is not symmetric");
  if (ab) FUZZ_CHECK(aOk && normalises(b), "sameEvent true for a text that does not normalise");

  // Normalising twice must not change a tree: an exact value is a fixed point.
  if (aOk) {
    std::pmr::monotonic_buffer_resource arena;
    auto v = lumivane::parseEvent(a, &arena);
    FUZZ_CHECK(v.has_value() && lumivane::numberNormalize(*v), "second reading of a differs");
    auto w = *v;
    FUZZ_CHECK(lumivane::numberNormalize(w) && w == *v, "normalising a normalised tree changed it");
  }
  return 0;
}
