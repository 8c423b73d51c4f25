#include "lumivane/origin/listener.hpp"

#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "lumivane/origin/connection.hpp"
#include "lumivane/origin/handler.hpp"

namespace lumivane::origin {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::string_view kListenFailed = "replay origin: cannot listen on 127.0.0.1: ";
constexpr std::string_view kStartFailed = "replay origin: cannot start: ";
// After a failed accept (out of descriptors, say), before trying again, so
// the accepting thread does not spin.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(10);

// One connection: its own io_context, run by its own thread until the
// connection ends or the server closes. A thread per connection rather than
// a pool shared by all: checking a listed file means hashing up to 512 MiB,
// blocking work that on a shared pool would hold up unrelated connections.
// The browser opens a handful of connections to one origin, so the threads
// stay few.
struct Connection {
  std::unique_ptr<asio::io_context> ioc;
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;
};

class Origin final : public replayServer {
 public:
  Origin(const platform::Context& ctx, HandlerSetup setup, std::unique_ptr<asio::io_context> acceptIoc,
         std::unique_ptr<tcp::acceptor> acceptor, RunTrace* trace)
      : ctx_(ctx),
        trace_(trace),
        origin_("http://" + setup.address),
        handler_(std::move(setup)),
        acceptIoc_(std::move(acceptIoc)),
        acceptor_(std::move(acceptor)) {}

  ~Origin() override { close(); }

  // Starts the accepting thread; on failure nothing runs.
  Result<void> start() {
    asio::co_spawn(*acceptIoc_, acceptLoop(), [](const std::exception_ptr&) {});
    try {
      acceptThread_ = std::thread([this] { runQuietly(*acceptIoc_); });
    } catch (const std::system_error& e) {
      return platform::fail(std::string(kStartFailed) + e.what());
    }
    return {};
  }

  const std::string& origin() const override { return origin_; }
  std::int64_t denied() const override { return handler_.denied(); }
  std::int64_t replays() const override { return handler_.replays(); }
  DeniedRequests deniedRequests() const override { return handler_.deniedRequests(); }
  std::optional<RefusedFile> firstRefusedFile() const override { return handler_.firstRefusedFile(); }

  void close() override {
    if (closed_.exchange(true)) return;
    stopping_.store(true);
    acceptIoc_->stop();
    if (acceptThread_.joinable()) acceptThread_.join();
    // The accepting thread has ended: the connection list is ours now.
    for (Connection& c : connections_) c.ioc->stop();
    for (Connection& c : connections_) {
      if (c.thread.joinable()) c.thread.join();
    }
    // Destroying each io_context destroys its pending work and with it the
    // connection's socket: every connection is cut here.
    connections_.clear();
    boost::system::error_code ignored;
    acceptor_->close(ignored);
    acceptor_.reset();
    acceptIoc_.reset();
    handler_.closeRoot();
  }

 private:
  static void runQuietly(asio::io_context& ioc) {
    // Completion handlers swallow what the coroutines throw; this only
    // catches what escapes the run loop itself (allocation failures).
    try {
      ioc.run();
    } catch (...) {  // NOLINT(bugprone-empty-catch)
    }
  }

  asio::awaitable<void> acceptLoop() {
    constexpr auto use = asio::as_tuple(asio::use_awaitable);
    asio::steady_timer backoff(*acceptIoc_);
    while (!stopping_.load()) {
      auto [ec, socket] = co_await acceptor_->async_accept(use);
      if (ec == asio::error::operation_aborted || stopping_.load()) break;
      reapFinished();
      if (ec) {
        backoff.expires_after(kAcceptBackoff);
        co_await backoff.async_wait(use);
        continue;
      }
      launch(std::move(socket));
    }
  }

  // Joins the threads of connections that have ended (they return at once).
  void reapFinished() {
    std::erase_if(connections_, [](Connection& c) {
      if (!c.finished->load()) return false;
      c.thread.join();
      return true;
    });
  }

  void launch(tcp::socket accepted) {
    boost::system::error_code ec;
    accepted.set_option(tcp::no_delay(true), ec);
    Connection c;
    try {
      c.ioc = std::make_unique<asio::io_context>(1);
      c.finished = std::make_shared<std::atomic<bool>>(false);
      int fd = accepted.release(ec);
      if (ec) return;
      tcp::socket own(*c.ioc);
      own.assign(tcp::v4(), fd, ec);
      if (ec) {
        ::close(fd);
        return;
      }
      asio::co_spawn(*c.ioc, serveConnection(std::move(own), ConnectionEnv{handler_, stopping_, ctx_, trace_}),
                     [](const std::exception_ptr&) {});
      // Room first, so that once the thread runs nothing can fail.
      connections_.reserve(connections_.size() + 1);
      c.thread = std::thread([ioc = c.ioc.get(), finished = c.finished] {
        runQuietly(*ioc);
        finished->store(true);
      });
      connections_.push_back(std::move(c));
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
      // No thread or no memory for this connection: it is dropped (its
      // socket closes with the io_context), and the others go on.
    }
  }

  platform::Context ctx_;
  RunTrace* trace_;
  std::string origin_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> closed_{false};
  Handler handler_;
  std::unique_ptr<asio::io_context> acceptIoc_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  std::thread acceptThread_;
  std::vector<Connection> connections_;  // the accepting thread's, and close's once that has ended
};

}  // namespace

Result<std::unique_ptr<replayServer>> startOrigin(const platform::Context& ctx, OriginSetup setup) {
  try {
    auto acceptIoc = std::make_unique<asio::io_context>(1);
    auto acceptor = std::make_unique<tcp::acceptor>(*acceptIoc);
    boost::system::error_code ec;
    tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor->open(loopback.protocol(), ec);
    if (!ec) acceptor->bind(loopback, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    tcp::endpoint bound;
    if (!ec) bound = acceptor->local_endpoint(ec);
    if (ec) return platform::fail(std::string(kListenFailed) + ec.message());
    HandlerSetup handlerSetup{bound.address().to_string() + ":" + std::to_string(bound.port()),
                              std::move(setup.entry),
                              std::move(setup.replayPath),
                              std::move(setup.payload),
                              std::move(setup.files),
                              std::move(setup.root),
                              MediaTypes::load(),
                              setup.proxy};
    auto server =
        std::make_unique<Origin>(ctx, std::move(handlerSetup), std::move(acceptIoc), std::move(acceptor), setup.trace);
    LV_TRY(server->start());
    return std::unique_ptr<replayServer>(std::move(server));
  } catch (const std::exception& e) {
    return platform::fail(std::string(kStartFailed) + e.what());
  }
}

}  // namespace lumivane::origin
