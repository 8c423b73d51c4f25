#pragma once
// Where a presented event first departs from the saved one, for people
// reading a run's trace: the path and the two values there.
#include <optional>
#include <string>
#include <string_view>

namespace lumivane {

struct EventDifference {
  std::string path;       // JSON Pointer ("/reels/2/0"); "" for the whole value
  std::string saved;      // the saved value there as JSON; "" when it has none
  std::string presented;  // the presented value there as JSON; "" when it has none
  friend bool operator==(const EventDifference&, const EventDifference&) = default;
};

// Nothing when sameEvent would call the two texts the same. Otherwise the
// first difference, walking object members in key order and arrays by
// position. Numbers compare by exact value, as sameEvent does; a text that
// fails the strict reading differs as a whole (its raw text kept).
std::optional<EventDifference> firstDifference(std::string_view saved, std::string_view presented);

}  // namespace lumivane
