#pragma once
// trace.json, the run trace as a tool keeps it beside a run's result, read
// back: the one reader of the file, with its name and its cap, for every
// component that looks at a kept trace.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/error.hpp"
#include "platform/json_value.hpp"

namespace lumivane {

inline constexpr const char* kTraceFile = "trace.json";
// A trace is bounded by its recorder's own limits (records and texts of
// capped size); a file larger than this was not written by one.
inline constexpr std::size_t kTraceReadCap = std::size_t{64} << 20;

struct TraceFile {
  std::string text;            // exactly the file's bytes
  platform::json::Value tree;  // the same, parsed
};

// The trace at `path`: nullopt when there is none (a run that ended before
// it had one, a job's output); fails, naming the file, when it cannot be
// read, is over its cap or is not JSON.
platform::Result<std::optional<TraceFile>> readTraceFile(const std::string& path);

// The trace kept in the folder `dir`.
platform::Result<std::optional<TraceFile>> readTraceIn(const std::string& dir);

}  // namespace lumivane
