#pragma once
// A passive capture (tcpdump) on every interface of the machine that is up
// and not loopback, of the frames a run's browser could send beyond the
// machine: multicast DNS, group membership reports (IGMP, MLD), and anything
// to or from the addresses the page aims at. The machine is shared, so the
// filter keeps to frames the page's attempts would make; other programs'
// multicast DNS would also show.
#include <memory>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace e2e {

class FrameCapture {
 public:
  // Starts the capture, its files in a new directory inside `dir`, and waits
  // until every interface is listened on. An
  // error says why there is no capture here (no tcpdump, capture refused,
  // no interface beyond loopback): the caller skips with it.
  static platform::Result<std::unique_ptr<FrameCapture>> start(const std::string& dir,
                                                               const std::vector<std::string>& targets);
  ~FrameCapture();

  // Stops the capture (once) and gives one line per frame seen.
  std::vector<std::string> stop();

 private:
  FrameCapture() = default;
  platform::TempDir dir_;
  std::vector<platform::Process> captures_;
  std::vector<std::string> outputs_;
  std::vector<std::string> frames_;
  bool stopped_ = false;
};

}  // namespace e2e
