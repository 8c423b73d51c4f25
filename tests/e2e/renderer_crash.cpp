/*
 * Polls a sandbox's processes on a background thread until one renderer's anonymous memory passes
 * the threshold, then signals every renderer found in that pass and ends. done() turns true only
 * after those signals are sent.
 */
#include "renderer_crash.hpp"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace e2e {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);

// A process that has already exited reads as an empty string, which makes isRenderer false and
// anonymousKiB 0.
std::string readProc(int pid, const char* file) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool isRenderer(int pid) { return readProc(pid, "cmdline").find("--type=renderer") != std::string::npos; }

long anonymousKiB(int pid) {
  std::istringstream status(readProc(pid, "status"));
  std::string line;
  while (std::getline(status, line)) {
    // stol skips the blanks after the label and stops at the unit, so "RssAnon:   2048 kB" gives
    // 2048.
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
  }
  return 0;
}

}  // namespace

RendererCrash::RendererCrash(const Sandbox& box, long thresholdKiB) : box_(box), thresholdKiB_(thresholdKiB) {
  thread_ = std::jthread([this](std::stop_token stop) { watch(stop); });
}

RendererCrash::~RendererCrash() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void RendererCrash::watch(std::stop_token stop) {
  while (!stop.stop_requested() && !killed_.load()) {
    std::vector<int> renderers;
    bool marked = false;
    for (int pid : box_.processes()) {
      if (!isRenderer(pid)) continue;
      renderers.push_back(pid);
      if (anonymousKiB(pid) > thresholdKiB_) marked = true;
    }
    if (marked) {
      for (int pid : renderers) ::kill(pid, SIGKILL);
      killed_.store(true);
      return;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace e2e
