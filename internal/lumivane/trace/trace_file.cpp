/*
 * Reads and parses a trace in one step, handing back its text and its tree together.
 */
#include "lumivane/trace/trace_file.hpp"

#include "platform/files.hpp"

namespace lumivane {

platform::Result<std::optional<TraceFile>> readTraceFile(const std::string& path) {
  LV_ASSIGN_OR_RETURN(auto text, platform::readFileIfPresent(path, kTraceReadCap));
  if (!text) return std::nullopt;
  auto tree = platform::json::parseValueTree(*text);
  // The parser sees only text, so the path is put in front of its message here.
  if (!tree) return platform::fail(platform::wrapPrefix(path + ": ", tree.error()));
  return TraceFile{std::move(*text), std::move(*tree)};
}

platform::Result<std::optional<TraceFile>> readTraceIn(const std::string& dir) {
  return readTraceFile(dir + "/" + kTraceFile);
}

}  // namespace lumivane
