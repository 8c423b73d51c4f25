#pragma once
// Helpers shared by the debugger client's tests.
#include <dirent.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
  std::vector<pid_t> found;
  const std::string entry = "HOME=" + profile;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string env = readText(std::string("/proc/") + e->d_name + "/environ");
    std::istringstream parts(env);
    std::string part;
    while (std::getline(parts, part, '\0')) {
      if (part == entry) {
        found.push_back(static_cast<pid_t>(std::stol(e->d_name)));
        break;
      }
    }
  }
  ::closedir(proc);
  return found;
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
