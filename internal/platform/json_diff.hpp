#pragma once
// Where two JSON values first differ, for people who must see why two
// documents that should agree do not.
#include <optional>
#include <string>
#include <string_view>

namespace platform::json {

struct JsonDifference {
  // JSON Pointer (RFC 6901) of the first difference; "" for the whole value.
  std::string path;
  // The two values at `path` as compact JSON (object members in key order),
  // or "" where one side has no such member or element.
  std::string left, right;
  friend bool operator==(const JsonDifference&, const JsonDifference&) = default;
};

// Nothing when the two texts hold the same value. Objects are compared
// member by member in ascending key order, arrays element by element, and
// numbers by their literal text (1 and 1.0 differ). Two values of different
// kinds, or a text that is not JSON, differ as a whole at the current path
// (text that is not JSON is reported as given).
std::optional<JsonDifference> firstDifference(std::string_view leftJSON, std::string_view rightJSON);

// `token` escaped for use as one JSON Pointer segment ("~" as "~0", "/" as "~1").
std::string pointerSegment(std::string_view token);

}  // namespace platform::json
