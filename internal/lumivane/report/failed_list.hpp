#pragma once
// The work orders to run again, in two forms: failed.txt, one order a line
// for people to read, and failed.nul, each path exactly as it is and ended
// by a NUL byte, for scripts (`xargs -0`), since a path may hold any byte
// but NUL, a line feed and spaces among them.
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace lumivane::report {

inline constexpr const char* kFailedText = "failed.txt";
inline constexpr const char* kFailedNul = "failed.nul";

// A line each; a backslash, line feed or carriage return in a path is
// written as \\, \n or \r, so that a line is always one whole order.
std::string failedText(const std::vector<std::string>& paths);

// Each path followed by a NUL byte.
std::string failedNul(const std::vector<std::string>& paths);

// The paths of a failed.nul, read back: fails when the text does not end
// with a NUL (a file cut short) or holds an empty path.
platform::Result<std::vector<std::string>> readFailedNul(std::string_view text);

}  // namespace lumivane::report
