#pragma once
// Crashes a sandbox's page the way running out of memory does: once one of
// its renderer processes holds more anonymous memory than the page could
// use for itself (the hostile page allocates a large block as its marker),
// every renderer of the sandbox is killed with SIGKILL.
#include <atomic>
#include <thread>

#include "e2e_support.hpp"

namespace e2e {

class RendererCrash {
 public:
  // Starts watching `box`'s processes; the box must outlive this.
  RendererCrash(const Sandbox& box, long thresholdKiB);
  ~RendererCrash();
  bool done() const { return killed_.load(); }

 private:
  void watch(std::stop_token stop);

  const Sandbox& box_;
  long thresholdKiB_;
  std::atomic<bool> killed_{false};
  std::jthread thread_;
};

}  // namespace e2e
