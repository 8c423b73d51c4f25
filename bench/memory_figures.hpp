#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

// Resident-memory figures of this process from /proc, for benchmarks that
// report how much one operation adds at its peak.
namespace bench {

inline std::int64_t statusBytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return std::stoll(line.substr(key.size() + 1)) * 1024;
    }
  }
  return -1;
}

// Peak resident size since the last reset, in bytes.
inline std::int64_t peakRss() { return statusBytes("VmHWM"); }
inline std::int64_t currentRss() { return statusBytes("VmRSS"); }

// Makes the peak equal the current size (Linux 4.0 and later), so a figure
// taken after earlier, larger work is not hidden under its high-water mark.
inline bool resetPeakRss() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return f.good();
}

}  // namespace bench
