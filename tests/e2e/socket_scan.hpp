#pragma once
// A scan, every 250 ms while it lives, of the sockets the run's browser
// processes hold: each process's descriptor links give the socket inodes,
// and its view of /proc/net (tcp, udp, raw, IPv4 and IPv6) gives their
// addresses. What it keeps is every socket bound on, or connected to, an
// address other than loopback.
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class SocketScan {
 public:
  // `processes` names the processes to look at on each turn.
  explicit SocketScan(std::function<std::vector<int>()> processes);
  ~SocketScan();
  SocketScan(const SocketScan&) = delete;
  SocketScan& operator=(const SocketScan&) = delete;

  // "udp 0.0.0.0:40123 -> 0.0.0.0:0" for each socket seen beyond loopback.
  std::set<std::string> beyondLoopback() const;
  // How many turns found at least one of the processes (a scan that never
  // saw the browser proves nothing).
  int turnsWithProcesses() const;

 private:
  void scanOnce();

  std::function<std::vector<int>()> processes_;
  mutable std::mutex mu_;
  std::set<std::string> seen_;
  int turns_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // owns the scanning; results only under mu_
};

// One line of /proc/net/{tcp,udp,raw}{,6} read as "local -> remote" when
// either address lies beyond loopback (an unspecified remote does not);
// empty otherwise. Public for the harness test.
std::string beyondLoopbackEntry(const std::string& protocol, const std::string& localHex, const std::string& remoteHex);

}  // namespace e2e
