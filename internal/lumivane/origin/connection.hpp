#pragma once
// One accepted connection of the origin: reads requests with Beast under the
// origin's size and time limits, hands each to the handler and writes the
// reply, streaming file content with sendfile. Runs on the connection's own
// io_context and thread, so a slow or large request holds up nobody else.
#include <atomic>
#include <chrono>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "lumivane/origin/handler.hpp"
#include "lumivane/trace/run_trace.hpp"
#include "platform/context.hpp"

namespace lumivane::origin {

inline constexpr auto kReadRequestLimit = std::chrono::seconds(5);  // headers and whole request
inline constexpr auto kWriteLimit = std::chrono::seconds(30);       // from the end of the request
inline constexpr auto kIdleLimit = std::chrono::seconds(5);         // between kept-alive requests
inline constexpr std::size_t kMaxHeaderBytes = 16384;
// The body of a GET that passed the first judgement is read (to keep the
// connection in step) but never used, and this is all it may be; a refused
// request's body is not read at all.
inline constexpr std::size_t kMaxBodyBytes = 65536;

// What a connection shares with the server that owns it; outlives it.
struct ConnectionEnv {
  const Handler& handler;
  const std::atomic<bool>& stopping;  // set when the server closes
  const platform::Context& ctx;       // the run's context
  RunTrace* trace = nullptr;          // when given, every answer is recorded there
};

boost::asio::awaitable<void> serveConnection(boost::asio::ip::tcp::socket socket, ConnectionEnv env);

}  // namespace lumivane::origin
