/*
 * Writes a list of paths in one form for reading and one for machines, and parses only the latter:
 * readFailedNul reverses failedNul for non-empty paths without a NUL.
 */
#include "lumivane/report/failed_list.hpp"

namespace lumivane::report {

namespace {

constexpr const char* kCutShort = "does not end with a NUL byte: it was cut short or is not a failed.nul";
constexpr const char* kEmptyPath = "holds an empty path: it is not a failed.nul";

}  // namespace

std::string failedText(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) {
    for (const char c : p) {
      switch (c) {
        // Escaping the backslash itself keeps a line feed, written \n, distinct from a literal
        // backslash and n, written \\n.
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out.push_back(c);
      }
    }
    out.push_back('\n');
  }
  return out;
}

std::string failedNul(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) {
    out += p;
    out.push_back('\0');
  }
  return out;
}

platform::Result<std::vector<std::string>> readFailedNul(std::string_view text) {
  std::vector<std::string> paths;
  // Empty text skips the loop and yields an empty list, not an error.
  while (!text.empty()) {
    const auto end = text.find('\0');
    if (end == std::string_view::npos) return platform::fail(platform::Error(kCutShort));
    if (end == 0) return platform::fail(platform::Error(kEmptyPath));
    paths.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return paths;
}

}  // namespace lumivane::report
