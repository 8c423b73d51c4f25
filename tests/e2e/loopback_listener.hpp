#pragma once
// A trap on one 127.0.0.1 port: it accepts TCP connections and receives UDP
// datagrams on the same port number and records every one of them, so a
// test can show that nothing of a run reached a port other than the origin's.
// It never answers: the first bytes of a connection (a request line, a TLS
// hello) and of a datagram (a STUN binding request) are enough to tell what
// came.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.hpp"
#include "platform/fd.hpp"

namespace e2e {

class LoopbackListener {
 public:
  struct Seen {
    int connections = 0;
    int datagrams = 0;
    // The first bytes of each connection and datagram, printable, for the failure message.
    std::vector<std::string> samples;
  };

  static platform::Result<std::unique_ptr<LoopbackListener>> start();
  ~LoopbackListener();

  std::uint16_t port() const { return port_; }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  Seen seen() const;
  // One line: what arrived, or "nothing".
  std::string describe() const;

 private:
  LoopbackListener(platform::UniqueFd tcp, platform::UniqueFd udp, std::uint16_t port);
  void serve(std::stop_token stop);

  platform::UniqueFd tcp_;
  platform::UniqueFd udp_;
  std::uint16_t port_;
  mutable std::mutex mu_;
  Seen seen_;
  std::jthread thread_;  // owns tcp_, udp_ and the accepted connections while it runs
};

}  // namespace e2e
