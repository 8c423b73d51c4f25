/*
 * Serves the files of one folder over plain HTTP on a loopback port, reading the file anew for
 * each request. PlainOrigin::start builds a Server, whose listen() binds the port and starts one
 * thread. That thread runs the accept loop and one serve coroutine per connection, and serve
 * passes requests to answer. File reads block this single thread, so a slow one holds up the other
 * connections.
 */
#include "plain_origin.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace bench {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
// Makes an awaited operation return its error code as the first tuple element instead of throwing,
// so the coroutines below can end quietly with co_return.
constexpr auto kUse = asio::as_tuple(asio::use_awaitable);

std::string mediaType(const std::filesystem::path& p) {
  // The extension includes its dot and is compared with case, so ".HTML" gets the fallback type.
  const std::string ext = p.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

http::response<http::string_body> answer(const std::string& root, const http::request<http::empty_body>& req) {
  http::response<http::string_body> res{http::status::not_found, req.version()};
  res.keep_alive(req.keep_alive());
  res.set(http::field::cache_control, "no-store");
  std::string target(req.target());
  // "/a.js?v=1" becomes "/a.js"; without a query or fragment the search gives npos and the whole
  // target stays.
  target = target.substr(0, target.find_first_of("?#"));
  // One name directly inside the folder: anything with a further slash or
  // a dot-dot stays unanswered.
  const bool plainName = target.size() > 1 && target.find('/', 1) == std::string::npos && target != "/..";
  std::ifstream file;
  if (req.method() == http::verb::get && plainName) file.open(root + target, std::ios::binary);
  if (file) {
    std::ostringstream body;
    body << file.rdbuf();
    res.result(http::status::ok);
    res.set(http::field::content_type, mediaType(target));
    res.body() = std::move(body).str();
  }
  // Must follow the body: it sets Content-Length from it, which a client on a kept-alive
  // connection needs to find the end of the answer.
  res.prepare_payload();
  return res;
}

// Socket and root are taken by value because the coroutine is detached and outlives the accept
// loop's turn that started it.
asio::awaitable<void> serve(tcp::socket socket, std::string root) {
  // Kept across requests, since a read may already have taken in the beginning of the next one.
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request<http::empty_body> req;
    auto [readError, readBytes] = co_await http::async_read(socket, buffer, req, kUse);
    if (readError) co_return;
    auto res = answer(root, req);
    // Header and body leave in one gathered write.
    auto [writeError, written] = co_await http::async_write(socket, res, kUse);
    if (writeError || !res.keep_alive()) co_return;
  }
}

class Server final : public PlainOrigin {
 public:
  explicit Server(std::string root) : root_(std::move(root)), acceptor_(ioc_) {}
  ~Server() override {
    // Stopping the loop and then destroying it cuts every connection.
    ioc_.stop();
    // There is no thread to join when listen() failed, as it starts the thread last.
    if (thread_.joinable()) thread_.join();
  }

  platform::Result<void> listen() {
    boost::system::error_code ec;
    // Port 0 lets the system choose a free port; local_endpoint below tells which.
    const tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(loopback.protocol(), ec);
    if (!ec) acceptor_.bind(loopback, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    tcp::endpoint bound;
    if (!ec) bound = acceptor_.local_endpoint(ec);
    if (ec) return platform::fail("plain origin: cannot listen: " + ec.message());
    origin_ = "http://127.0.0.1:" + std::to_string(bound.port());
    asio::co_spawn(ioc_, acceptLoop(), asio::detached);
    thread_ = std::thread([this] { ioc_.run(); });
    return {};
  }

  const std::string& origin() const override { return origin_; }

 private:
  asio::awaitable<void> acceptLoop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(kUse);
      if (ec) co_return;
      // The result is ignored: a connection without no_delay is still served.
      socket.set_option(tcp::no_delay(true), ec);
      asio::co_spawn(ioc_, serve(std::move(socket), root_), asio::detached);
    }
  }

  std::string root_;
  std::string origin_;
  // The hint of 1 matches the single thread that runs it. It stands before acceptor_, which is
  // constructed from it.
  asio::io_context ioc_{1};
  tcp::acceptor acceptor_;
  std::thread thread_;
};

}  // namespace

platform::Result<std::unique_ptr<PlainOrigin>> PlainOrigin::start(const std::string& root) {
  auto server = std::make_unique<Server>(root);
  LV_TRY(server->listen());
  return std::unique_ptr<PlainOrigin>(std::move(server));
}

}  // namespace bench
