#pragma once
// Helpers shared by the debugger client's tests.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"

namespace cdptest {

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Processes whose environment holds HOME=<profile>: the browser hands its
// environment down, so this finds every process it started, in its group or
// not. Zombies have no environment left and are not counted.
inline std::vector<pid_t> processesWithHome(const std::string& profile) {
  return platform::processesWithEnvironmentEntry("HOME=" + profile);
}

// Bounded wait for a condition that the system brings about by itself (a
// killed process disappearing); never used to assert a duration.
template <class Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

}  // namespace cdptest
