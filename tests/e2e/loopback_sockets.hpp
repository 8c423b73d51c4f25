#pragma once
// Sockets bound on a loopback address, for the test's own listeners.
#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "platform/error.hpp"
#include "platform/fd.hpp"

namespace e2e {

// A socket of `type` (SOCK_STREAM listens at once, SOCK_DGRAM is bound) on
// `address` (dotted quad) and `port` (0: chosen by the system). Close-on-exec,
// so the worker and its browser never inherit it.
platform::Result<platform::UniqueFd> bindLoopback(int type, const std::string& address, std::uint16_t port);

// The port a bound socket has.
platform::Result<std::uint16_t> boundPort(int fd);

}  // namespace e2e
