/*
 * Answers DNS queries on a loopback address from one background thread and keeps a log of what was
 * asked. start() finds an address where port 53 can be bound for both UDP and TCP, and the
 * constructor hands the sockets to the serve() loop. Both transports pass through handle(), which
 * logs the query before it builds a reply; TCP adds a length prefix on the way in and out. The log
 * is the state shared with the test's thread, and mu_ guards it.
 */
#include "fake_resolver.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>

#include "loopback_sockets.hpp"

namespace e2e {

namespace {

constexpr int kFirstHost = 77;
constexpr int kLastHost = 126;
// Bounds how long an idle serve() takes to notice a stop request, and so how long the destructor
// waits.
constexpr int kPollMs = 50;
constexpr int kTcpReadMs = 1000;
constexpr std::uint16_t kTypeA = 1;
constexpr std::size_t kHeader = 12;

struct Question {
  std::string name;
  std::uint16_t type = 0;
  std::size_t end = 0;  // offset just past the question
};

// Network byte order: the bytes 0x81 0x80 give 0x8180. Going through unsigned char avoids sign
// extension of bytes above 0x7f. The caller must make sure that at + 1 is inside the string.
std::uint16_t read16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]));
}

void put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v & 0xff);
}

// The first question of a query (queries carry exactly one).
std::optional<Question> firstQuestion(const std::string& q) {
  // The question count sits at offset 4. The size test comes first so that read16 stays in range.
  if (q.size() < kHeader || read16(q, 4) == 0) return std::nullopt;
  Question out;
  std::size_t at = kHeader;
  while (at < q.size()) {
    const std::size_t len = static_cast<unsigned char>(q[at]);
    if (len == 0) break;
    // A label has at most 63 bytes. Larger length bytes, which include compression pointers, are
    // rejected rather than followed.
    if (len > 63 || at + 1 + len > q.size()) return std::nullopt;
    if (!out.name.empty()) out.name += '.';
    out.name.append(q, at + 1, len);
    at += 1 + len;
  }
  // Five bytes must remain: the name's closing zero, two of type and two of class. For "a.bc" the
  // loop goes from 12 to 14 to 17, the type is read at 18 and end is 22. A name that runs out
  // without its zero byte fails here too.
  if (at + 5 > q.size()) return std::nullopt;
  out.type = read16(q, at + 1);
  out.end = at + 5;
  return out;
}

}  // namespace

platform::Result<std::unique_ptr<FakeResolver>> FakeResolver::start() {
  platform::Error last("no free loopback address for a resolver");
  for (int host = kFirstHost; host <= kLastHost; ++host) {
    const std::string address = "127.0.0." + std::to_string(host);
    auto udp = bindLoopback(SOCK_DGRAM, address, 53);
    if (!udp) {
      last = udp.error();
      continue;
    }
    // Both sockets must share the address, because resolv.conf names just the address and a client
    // may use either transport. If one bind fails, the next address is tried.
    auto tcp = bindLoopback(SOCK_STREAM, address, 53);
    if (!tcp) {
      last = tcp.error();
      continue;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<FakeResolver>(new FakeResolver(address, std::move(*udp), std::move(*tcp)));
  }
  return platform::fail(last);
}

FakeResolver::FakeResolver(std::string address, platform::UniqueFd udp, platform::UniqueFd tcp)
    : address_(std::move(address)), udp_(std::move(udp)), tcp_(std::move(tcp)) {
  // Started in the body, once the sockets and the log are initialised, because serve() uses them
  // at once.
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

FakeResolver::~FakeResolver() {
  // The thread has to be finished before the members it uses are destroyed. A TCP exchange in
  // progress is completed first.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeResolver::resolvConf() const {
  // One try with a short wait: a lookup that escaped shows up all the same,
  // and nothing waits long on a resolver that does not answer.
  return "nameserver " + address_ + "\noptions timeout:1 attempts:1\n";
}

std::vector<std::string> FakeResolver::queries() const {
  std::lock_guard lock(mu_);
  return queries_;
}

std::string FakeResolver::handle(const std::string& query) {
  auto q = firstQuestion(query);
  {
    // Logged before the validity check, so unreadable bytes leave a trace as well. An AAAA lookup
    // of example.com appears as "example.com 28". The inner block releases the lock before the
    // reply is built.
    std::lock_guard lock(mu_);
    queries_.push_back(q ? q->name + " " + std::to_string(q->type) : "(unreadable query)");
  }
  if (!q) return {};
  const bool answered = q->type == kTypeA;
  std::string reply;
  put16(reply, read16(query, 0));  // id
  // A response to a standard query, recursion desired and available, no error.
  put16(reply, 0x8180);
  put16(reply, 1);
  // With no error and zero answers, a client learns that the name exists but has no record of that
  // type.
  put16(reply, answered ? 1 : 0);
  put16(reply, 0);
  put16(reply, 0);
  // Stops at the end of the question, so additional records of the query, such as EDNS options,
  // are not echoed against a count of zero.
  reply.append(query, kHeader, q->end - kHeader);
  if (answered) {
    // The top two bits mark a pointer and the rest is the offset: 0x00c is 12, where the copied
    // question starts.
    put16(reply, 0xc00c);  // the name, as a pointer to the question's
    put16(reply, kTypeA);
    put16(reply, 1);  // class IN
    // The TTL is 32 bits wide, so it is written as two halves, 0 and 60.
    put16(reply, 0);
    put16(reply, 60);  // TTL
    put16(reply, 4);
    // The explicit length is needed because the address contains zero bytes; a plain C string
    // would end after 0x7f.
    reply += std::string("\x7f\x00\x00\x01", 4);
  }
  return reply;
}

void FakeResolver::answerTcp(int fd) {
  // A TCP query is preceded by its length in two bytes.
  std::string in;
  char buf[1024];
  // Reads until the prefix and the promised bytes are there: a prefix of 29 needs 31 bytes in all.
  // The wait limit applies to each read, and on a timeout whatever has arrived is passed on.
  while (in.size() < 2 || in.size() < 2u + read16(in, 0)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kTcpReadMs) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  if (in.size() < 2) {
    std::lock_guard lock(mu_);
    queries_.push_back("(TCP connection without a query)");
    return;
  }
  std::string reply = handle(in.substr(2));
  if (reply.empty()) return;
  std::string framed;
  put16(framed, static_cast<std::uint16_t>(reply.size()));
  framed += reply;
  (void)!::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
}

// Queries are served one after another, so a slow TCP client holds up UDP queries until
// answerTcp() returns.
void FakeResolver::serve(std::stop_token stop) {
  char buf[4096];
  while (!stop.stop_requested()) {
    pollfd fds[2] = {{udp_.get(), POLLIN, 0}, {tcp_.get(), POLLIN, 0}};
    if (::poll(fds, 2, kPollMs) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(udp_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n > 0) {
        std::string reply = handle(std::string(buf, static_cast<std::size_t>(n)));
        if (!reply.empty()) {
          ::sendto(udp_.get(), reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), len);
        }
      }
    }
    if (fds[1].revents & POLLIN) {
      platform::UniqueFd conn(::accept4(tcp_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (conn) answerTcp(conn.get());
    }
  }
}

}  // namespace e2e
