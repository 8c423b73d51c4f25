/*
 * Listens on one loopback port number over TCP and UDP and records what arrives without replying.
 * start() finds a number free for both, and the constructor starts a thread that runs serve().
 * That loop polls the two sockets and the open connections, and adds counts and readable samples
 * to seen_. The test's thread reads seen_ through seen() and describe(), with mu_ guarding it on
 * both sides.
 */
#include "loopback_listener.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>

#include "loopback_sockets.hpp"

namespace e2e {

namespace {

constexpr std::size_t kSampleBytes = 120;
constexpr int kPollMs = 50;

// Escapes bytes that cannot be printed: "GET\r\n" becomes "GET\x0d\x0a". The limit counts input
// bytes, so 120 of them can grow to 480 characters.
std::string printable(const char* data, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n && i < kSampleBytes; ++i) {
    // isprint needs a value in the range of unsigned char, and the hex lookup needs an index that
    // is not negative.
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (std::isprint(c)) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

platform::Result<std::unique_ptr<LoopbackListener>> LoopbackListener::start() {
  // The UDP port of the same number may be taken by someone else; another
  // system-chosen TCP port then gets another chance.
  platform::Error last("no port with both TCP and UDP free");
  for (int attempt = 0; attempt < 32; ++attempt) {
    // Port 0 lets the system choose, and the UDP socket then asks for the same number. Only a
    // failed UDP bind leads to another attempt; a TCP error is returned at once.
    LV_ASSIGN_OR_RETURN(platform::UniqueFd tcp, bindLoopback(SOCK_STREAM, "127.0.0.1", 0));
    LV_ASSIGN_OR_RETURN(const std::uint16_t port, boundPort(tcp.get()));
    auto udp = bindLoopback(SOCK_DGRAM, "127.0.0.1", port);
    if (!udp) {
      last = udp.error();
      continue;
    }
    return std::unique_ptr<LoopbackListener>(new LoopbackListener(std::move(tcp), std::move(*udp), port));
  }
  return platform::fail(last);
}

LoopbackListener::LoopbackListener(platform::UniqueFd tcp, platform::UniqueFd udp, std::uint16_t port)
    : tcp_(std::move(tcp)), udp_(std::move(udp)), port_(port) {
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

LoopbackListener::~LoopbackListener() {
  // The thread is stopped and joined before the sockets and seen_ go away. An idle loop notices
  // within about 50 ms.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackListener::serve(std::stop_token stop) {
  struct Connection {
    platform::UniqueFd fd;
    std::size_t sample;  // index into seen_.samples
  };
  std::vector<Connection> connections;
  char buf[4096];
  while (!stop.stop_requested()) {
    // Rebuilt each turn with a fixed layout: TCP at 0, UDP at 1 and connections[i] at 2 + i.
    std::vector<pollfd> fds{{tcp_.get(), POLLIN, 0}, {udp_.get(), POLLIN, 0}};
    for (const auto& c : connections) fds.push_back({c.fd.get(), POLLIN, 0});
    // Taken before a new connection is appended. With two polled and one accepted, connections
    // holds three but fds only four entries, so fds[2 + 2] would be out of range.
    const std::size_t polled = connections.size();
    if (::poll(fds.data(), fds.size(), kPollMs) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      platform::UniqueFd conn(::accept4(tcp_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (conn) {
        std::lock_guard lock(mu_);
        ++seen_.connections;
        // Added before any data arrives, so a silent connection still shows up. The stored index
        // stays valid because samples are appended and not removed.
        seen_.samples.push_back("tcp: ");
        connections.push_back({std::move(conn), seen_.samples.size() - 1});
      }
    }
    if (fds[1].revents & POLLIN) {
      ssize_t n = ::recv(udp_.get(), buf, sizeof buf, 0);
      // Zero is accepted because an empty datagram is still a datagram that arrived.
      if (n >= 0) {
        std::lock_guard lock(mu_);
        ++seen_.datagrams;
        seen_.samples.push_back("udp: " + printable(buf, static_cast<std::size_t>(n)));
      }
    }
    // Connections in the order they were polled; an ended one is dropped.
    std::vector<Connection> open;
    for (std::size_t i = 0; i < polled; ++i) {
      auto& c = connections[i];
      if (fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
        // Zero means the peer has closed, a negative value an error. Not being moved to open is
        // what drops the connection.
        if (n <= 0) continue;
        std::lock_guard lock(mu_);
        std::string& sample = seen_.samples[c.sample];
        // The length includes the "tcp: " prefix and escapes, and is tested before appending, so
        // the last piece may overshoot. Later data is still received but discarded; left unread,
        // it would make poll return at once every turn.
        if (sample.size() < kSampleBytes) sample += printable(buf, static_cast<std::size_t>(n));
      }
      open.push_back(std::move(c));
    }
    // Connections accepted in this turn were not polled yet.
    for (std::size_t i = polled; i < connections.size(); ++i) open.push_back(std::move(connections[i]));
    connections = std::move(open);
  }
}

LoopbackListener::Seen LoopbackListener::seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

std::string LoopbackListener::describe() const {
  // Works on one copy, so the counts and samples belong to the same moment.
  auto s = seen();
  if (s.connections == 0 && s.datagrams == 0) return "nothing";
  std::string out =
      std::to_string(s.connections) + " TCP connection(s), " + std::to_string(s.datagrams) + " datagram(s)";
  for (const auto& sample : s.samples) out += "\n  " + sample;
  return out;
}

}  // namespace e2e
