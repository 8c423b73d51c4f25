/*
 * Opens IPv4 sockets for the tests and reads back their ports: a caller that binds port 0 passes
 * the descriptor to boundPort to learn which port the system chose.
 */
#include "loopback_sockets.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>

namespace e2e {

platform::Result<platform::UniqueFd> bindLoopback(int type, const std::string& address, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // inet_pton returns 0 for text that is not a dotted quad and leaves errno alone, so this failure
  // carries the text instead of a system error.
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) return platform::fail("bad address " + address);
  platform::UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (!fd) return platform::fail(platform::systemError("socket", errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return platform::fail(platform::systemError("bind " + address, errno));
  }
  if (type == SOCK_STREAM && ::listen(fd.get(), 64) != 0) return platform::fail(platform::systemError("listen", errno));
  return fd;
}

platform::Result<std::uint16_t> boundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return platform::fail(platform::systemError("getsockname", errno));
  }
  return ntohs(addr.sin_port);
}

}  // namespace e2e
