/*
 * Samples the open sockets of a changing set of processes and collects those that reach past
 * loopback. A background thread repeats one pass: ask the callback for process ids, gather each
 * one's socket inodes, then match them against the kernel's tables, whose hex addresses are
 * decoded and judged. Results only accumulate, so a socket closed since an earlier pass stays
 * reported. The collected set and the turn count are shared with the readers under one mutex.
 */
#include "socket_scan.hpp"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace e2e {

namespace {

namespace fs = std::filesystem;

// Short, so that a page that ends its round within a second is still seen
// on a loaded machine, where one walk of /proc may take a turn or more.
constexpr auto kTurn = std::chrono::milliseconds(50);
constexpr const char* kTables[] = {"tcp", "tcp6", "udp", "udp6", "raw", "raw6"};

struct Endpoint {
  std::string text;
  bool loopback = false;
  bool unspecified = false;
};

// "0100007F:1F90" (IPv4, host order per 32-bit word) or the IPv6 form with
// four such words.
Endpoint decode(const std::string& hex) {
  const auto colon = hex.find(':');
  const std::string ip = hex.substr(0, colon);
  const unsigned port = static_cast<unsigned>(std::stoul(hex.substr(colon + 1), nullptr, 16));
  unsigned char bytes[16] = {};
  const std::size_t words = ip.size() / 8;
  for (std::size_t w = 0; w < words; ++w) {
    const auto word = static_cast<std::uint32_t>(std::stoul(ip.substr(w * 8, 8), nullptr, 16));
    std::memcpy(bytes + w * 4, &word, 4);
  }
  char text[INET6_ADDRSTRLEN] = {};
  Endpoint e;
  if (words == 1) {
    ::inet_ntop(AF_INET, bytes, text, sizeof text);
    e.loopback = bytes[0] == 127;
    e.unspecified = std::all_of(bytes, bytes + 4, [](unsigned char b) { return b == 0; });
    e.text = std::string(text) + ":" + std::to_string(port);
  } else {
    ::inet_ntop(AF_INET6, bytes, text, sizeof text);
    const bool zeroTen = std::all_of(bytes, bytes + 10, [](unsigned char b) { return b == 0; });
    const bool mapped = zeroTen && bytes[10] == 0xff && bytes[11] == 0xff;
    e.unspecified = std::all_of(bytes, bytes + 16, [](unsigned char b) { return b == 0; });
    e.loopback = (mapped && bytes[12] == 127) || (zeroTen && bytes[10] == 0 && bytes[11] == 0 && bytes[12] == 0 &&
                                                  bytes[13] == 0 && bytes[14] == 0 && bytes[15] == 1);
    e.text = "[" + std::string(text) + "]:" + std::to_string(port);
  }
  return e;
}

std::set<std::string> socketInodes(int pid) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const auto target = fs::read_symlink(e.path(), ec);
    // A descriptor can close between the listing and this read; it is skipped.
    if (ec) continue;
    const std::string t = target.string();
    // "socket:[12345]" has 14 characters; dropping the 8 before the number and the closing bracket
    // leaves 5, "12345".
    if (t.rfind("socket:[", 0) == 0) out.insert(t.substr(8, t.size() - 9));
  }
  return out;
}

}  // namespace

std::string beyondLoopbackEntry(const std::string& protocol, const std::string& localHex,
                                const std::string& remoteHex) {
  const Endpoint local = decode(localHex);
  const Endpoint remote = decode(remoteHex);
  if (local.loopback && (remote.loopback || remote.unspecified)) return "";
  return protocol + " " + local.text + " -> " + remote.text;
}

// The callback runs on the scanning thread until the destructor's join returns, so what it refers
// to must live that long.
SocketScan::SocketScan(std::function<std::vector<int>()> processes) : processes_(std::move(processes)) {
  thread_ = std::thread([this] {
    while (!stop_) {
      scanOnce();
      std::this_thread::sleep_for(kTurn);
    }
  });
}

SocketScan::~SocketScan() {
  stop_ = true;
  thread_.join();
}

void SocketScan::scanOnce() {
  std::set<std::string> found;
  const auto pids = processes_();
  for (int pid : pids) {
    const auto inodes = socketInodes(pid);
    if (inodes.empty()) continue;
    for (const char* table : kTables) {
      std::ifstream f("/proc/" + std::to_string(pid) + "/net/" + table);
      std::string line;
      std::getline(f, line);  // the heading
      while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // The table covers the process's whole network namespace; the inode picks out its own
        // sockets.
        if (!inodes.contains(inode)) continue;
        if (auto entry = beyondLoopbackEntry(table, local, remote); !entry.empty()) found.insert(entry);
      }
    }
  }
  // Locked only for the merge, so readers never wait for a walk of /proc.
  std::lock_guard lock(mu_);
  seen_.insert(found.begin(), found.end());
  if (!pids.empty()) ++turns_;
}

std::set<std::string> SocketScan::beyondLoopback() const {
  std::lock_guard lock(mu_);
  return seen_;
}

int SocketScan::turnsWithProcesses() const {
  std::lock_guard lock(mu_);
  return turns_;
}

}  // namespace e2e
