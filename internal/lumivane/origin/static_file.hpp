#pragma once
// The standard serving of a static resource that has no entity tag and no
// modification date: conditional requests as RFC 9110 evaluates them for such
// a resource, then byte ranges (single, multiple, unsatisfiable).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/origin/reply.hpp"

namespace lumivane::origin {

// The request's header fields that bear on serving; several fields of one
// name arrive joined by ", ". Absent fields are nothing.
struct Conditions {
  std::optional<std::string> ifMatch;
  std::optional<std::string> ifNoneMatch;
  std::optional<std::string> ifRange;
  std::optional<std::string> range;
};

// The reply for `size` bytes of `mediaType`, with FileSpan parts for the
// content; the caller attaches the open file.
Reply serveStatic(const Conditions& request, std::int64_t size, std::string_view mediaType);

// An inclusive span of bytes chosen by a Range field.
struct ByteRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// What a Range field asks of a resource of `size` bytes.
struct RangeAnswer {
  enum Kind { Whole, Unsatisfiable, Parts } kind = Whole;
  std::vector<ByteRange> ranges;  // for Parts, in the order asked
};
RangeAnswer evaluateRange(std::string_view field, std::int64_t size);

}  // namespace lumivane::origin
