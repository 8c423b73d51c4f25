#include "lumivane/report/failed_list.hpp"

namespace lumivane::report {

std::string failedText(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) {
    for (const char c : p) {
      switch (c) {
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

}  // namespace lumivane::report
