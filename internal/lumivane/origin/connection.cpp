#include "lumivane/origin/connection.hpp"

#include <sys/sendfile.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/none.hpp>

namespace lumivane::origin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto kUse = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view kHeadersTooLarge = "request header fields too large";
constexpr std::string_view kBodyTooLarge = "request body too large";

// On every answer, refusals and answers given before the handler included.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' data: blob:; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' "
    "'unsafe-inline'; connect-src 'self'; worker-src 'none'; frame-src 'none'; object-src 'none'; base-uri "
    "'none'; form-action 'none'; frame-ancestors 'none'";

constexpr std::size_t kReadChunk = 16384;
// One sendfile call at most; between calls the connection checks whether
// it has to give up.
constexpr std::int64_t kSendChunk = 1 << 20;

// The socket and its deadline, shared by the serving coroutine and the
// watchdog that closes the socket once the deadline has passed. Both run on
// the connection's one thread, so nothing here needs a lock.
struct Link {
  explicit Link(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
  tcp::socket socket;
  asio::steady_timer timer;
  Clock::time_point deadline;
  bool ended = false;

  void deadlineIn(Clock::duration d) {
    deadline = Clock::now() + d;
    timer.expires_at(deadline);  // wakes the watchdog, which re-arms
  }
  void cut() {
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }
};

asio::awaitable<void> watchdog(std::shared_ptr<Link> link) {
  while (!link->ended) {
    co_await link->timer.async_wait(kUse);
    if (link->ended) break;
    if (Clock::now() >= link->deadline) {
      link->cut();
      break;
    }
  }
}

void appendField(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

std::string headerText(const Reply& reply, unsigned version, bool keepAlive) {
  std::string out = version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(reply.status);
  out += ' ';
  out += http::obsolete_reason(static_cast<http::status>(reply.status));
  out += "\r\n";
  appendField(out, "Cache-Control", "no-store");
  appendField(out, "X-Content-Type-Options", "nosniff");
  appendField(out, "Content-Security-Policy", kContentSecurityPolicy);
  for (const auto& [name, value] : reply.fields) appendField(out, name, value);
  if (reply.withLength) appendField(out, "Content-Length", std::to_string(reply.bodyLength()));
  if (version == 10 && keepAlive) appendField(out, "Connection", "keep-alive");
  if (version != 10 && !keepAlive) appendField(out, "Connection", "close");
  out += "\r\n";
  return out;
}

struct Writer {
  Link& link;
  const Interrupted& interrupted;
  std::int64_t sent = 0;  // body bytes of the last answer that reached the socket

  asio::awaitable<bool> flush(std::vector<asio::const_buffer>& batch) {
    if (batch.empty()) co_return true;
    auto [ec, n] = co_await asio::async_write(link.socket, batch, kUse);
    batch.clear();
    co_return !ec;
  }

  // Streams a span of the file straight from the page cache to the socket.
  asio::awaitable<bool> send(int fd, FileSpan span) {
    boost::system::error_code ec;
    link.socket.native_non_blocking(true, ec);
    if (ec) co_return false;
    off_t offset = static_cast<off_t>(span.offset);
    std::int64_t left = span.length;
    while (left > 0) {
      if (interrupted()) co_return false;
      ssize_t n =
          ::sendfile(link.socket.native_handle(), fd, &offset, static_cast<std::size_t>(std::min(left, kSendChunk)));
      if (n > 0) {
        left -= n;
        sent += n;
        continue;
      }
      // End of file before the span's end: the file shrank after it was
      // checked, and the answer cannot be completed truthfully.
      if (n == 0) co_return false;
      if (errno == EINTR) continue;
      if (errno != EAGAIN) co_return false;
      auto [wec] = co_await link.socket.async_wait(tcp::socket::wait_write, kUse);
      if (wec) co_return false;
    }
    co_return true;
  }

  // An answer to HEAD states its length but never carries the content, or
  // the client would read it as the start of the next answer.
  asio::awaitable<bool> write(const Reply& reply, unsigned version, bool keepAlive, bool headOnly = false) {
    sent = 0;
    std::string head = headerText(reply, version, keepAlive);
    std::vector<asio::const_buffer> batch{asio::buffer(head)};
    if (headOnly) co_return co_await flush(batch);
    std::int64_t batched = 0;  // body bytes waiting in the batch
    for (const BodyPart& part : reply.body) {
      if (auto* s = std::get_if<std::string>(&part)) {
        batch.push_back(asio::buffer(*s));
        batched += static_cast<std::int64_t>(s->size());
      } else if (auto* v = std::get_if<std::string_view>(&part)) {
        batch.push_back(asio::buffer(v->data(), v->size()));
        batched += static_cast<std::int64_t>(v->size());
      } else {
        if (!co_await flush(batch)) co_return false;
        sent += std::exchange(batched, 0);
        if (!co_await send(reply.file.get(), std::get<FileSpan>(part))) co_return false;
      }
    }
    if (!co_await flush(batch)) co_return false;
    sent += batched;
    co_return true;
  }
};

// The method of a request whose header could not be read, when at least
// its request line is whole and looks like one ("METHOD target HTTP/...").
std::optional<std::string_view> requestLineMethod(const beast::flat_buffer& buffer) {
  std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
  auto end = text.find("\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(0, end);
  auto first = line.find(' ');
  auto last = line.rfind(' ');
  if (first == std::string_view::npos || first == 0 || last <= first + 1) return std::nullopt;
  if (!line.substr(last + 1).starts_with("HTTP/")) return std::nullopt;
  std::string_view method = line.substr(0, first);
  constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
  for (char c : method) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && kTokenMarks.find(c) == std::string_view::npos) {
      return std::nullopt;
    }
  }
  return method;
}

// The answer to a request that could not be read; nothing when the peer
// went away or time ran out.
std::optional<Reply> earlyReply(const boost::system::error_code& ec) {
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return textReply(431, kHeadersTooLarge);
  if (ec == http::error::body_limit) return textReply(413, kBodyTooLarge);
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return std::nullopt;
  // Any other complaint of the parser is a malformed request.
  if (ec.category() == make_error_code(http::error::bad_target).category()) return textReply(400, kBadRequest);
  return std::nullopt;
}

// The same for a header that could not be read: a request whose request
// line shows a method other than GET is refused as such (counted) whatever
// else is wrong with it, as it would have been with a readable header. The
// parser has taken the request line out of the buffer once it read it.
std::optional<Reply> headerFailure(const boost::system::error_code& ec, const beast::flat_buffer& buffer,
                                   const http::request_parser<http::string_body>& parser, const Handler& handler) {
  auto early = earlyReply(ec);
  if (!early) return early;
  auto parsed = parser.get().method_string();
  std::optional<std::string_view> method =
      parsed.empty() ? requestLineMethod(buffer) : std::string_view(parsed.data(), parsed.size());
  if (method && *method != "GET") return handler.deny();
  return early;
}

std::optional<std::string> joined(const http::request<http::string_body>& req, http::field name) {
  auto [first, last] = req.equal_range(name);
  if (first == last) return std::nullopt;
  std::string out;
  for (auto it = first; it != last; ++it) {
    if (!out.empty()) out += ", ";
    out += it->value();
  }
  return out;
}

// Checks what the handler takes for granted; an answer when the request is
// malformed. (The parser itself accepts only HTTP/1.0 and HTTP/1.1.)
std::optional<Reply> malformed(const http::request<http::string_body>& req) {
  std::size_t hosts = req.count(http::field::host);
  if (hosts > 1 || (req.version() == 11 && hosts == 0)) return textReply(400, kBadRequest);
  return std::nullopt;
}

// One answer and the body bytes that reached the socket: for a run's trace,
// and, when it is a counted refusal, for the origin's list of them. The
// target as received; one in origin form is prefixed with the origin.
void recordAnswer(const ConnectionEnv& env, std::string_view method, std::string_view target, const Reply& reply,
                  std::int64_t sent) {
  if (env.trace == nullptr && !reply.counted) return;
  const bool served = reply.status >= 200 && reply.status < 400;
  TraceRequest r{.by = "origin",
                 .url = target.starts_with('/') ? env.handler.origin() + std::string(target) : std::string(target),
                 .method = std::string(method),
                 .decision = served ? "served" : "refused",
                 .reason = reply.status == 0 ? "cut short" : std::string(reply.reason),
                 .status = reply.status,
                 .bytes = sent};
  if (reply.counted) env.handler.keepDenied(r);
  if (env.trace != nullptr) env.trace->request(std::move(r));
}

asio::awaitable<void> serveRequests(std::shared_ptr<Link> link, ConnectionEnv env) {
  Interrupted interrupted = [&link, &env] {
    return env.stopping.load() || env.ctx.done() || Clock::now() >= link->deadline;
  };
  Writer writer{*link, interrupted};
  beast::flat_buffer buffer;
  for (bool first = true;; first = false) {
    if (!first && buffer.size() == 0) {
      link->deadlineIn(kIdleLimit);
      auto [ec, n] = co_await link->socket.async_read_some(buffer.prepare(kReadChunk), kUse);
      if (ec) break;
      buffer.commit(n);
    }
    // One limit for the whole request, header and body.
    const Clock::time_point readDeadline = Clock::now() + kReadRequestLimit;
    link->deadlineIn(kReadRequestLimit);
    http::request_parser<http::string_body> parser;
    parser.header_limit(kMaxHeaderBytes);
    // The header is judged before any of the body is read; the body's size
    // only matters for a request that passes.
    parser.body_limit(boost::none);
    auto [ec, n] = co_await http::async_read_header(link->socket, buffer, parser, kUse);
    // The write limit bounds everything from here: checks, hashing, sending.
    link->deadlineIn(kWriteLimit);
    if (ec) {
      if (auto early = headerFailure(ec, buffer, parser, env.handler)) {
        co_await writer.write(*early, 11, false);
        const auto& partial = parser.get();
        const auto method = partial.method_string();
        const auto target = partial.target();
        recordAnswer(env, std::string_view(method.data(), method.size()),
                     std::string_view(target.data(), target.size()), *early, writer.sent);
      }
      break;
    }
    const auto& req = parser.get();
    const bool head = req.method() == http::verb::head;
    auto target = parseTarget(req.target());
    auto hostField = req[http::field::host];
    auto method = req.method_string();
    const std::string_view asReceived(req.target().data(), req.target().size());
    Request request{std::string_view(method.data(), method.size()),
                    std::string_view(hostField.data(), hostField.size()), asReceived, target,
                    Conditions{joined(req, http::field::if_match), joined(req, http::field::if_none_match),
                               joined(req, http::field::if_range), joined(req, http::field::range)}};
    auto traced = [&](const Reply& r) {
      recordAnswer(env, request.method, asReceived, r, r.status == 0 ? 0 : writer.sent);
    };
    // A refused request's body is never read, so the stream is out of step
    // after the answer: the connection ends with it.
    if (auto refused = env.handler.admit(request)) {
      co_await writer.write(*refused, req.version(), false, head);
      traced(*refused);
      break;
    }
    if (auto bad = malformed(req)) {
      co_await writer.write(*bad, req.version(), false, head);
      traced(*bad);
      break;
    }
    if (!parser.is_done()) {
      // Refused on its stated length, before any of it is read.
      if (parser.content_length().value_or(0) > kMaxBodyBytes) {
        const Reply tooLarge = textReply(413, kBodyTooLarge);
        co_await writer.write(tooLarge, req.version(), false);
        traced(tooLarge);
        break;
      }
      parser.body_limit(kMaxBodyBytes);
      link->deadlineIn(readDeadline - Clock::now());
      auto [bodyError, bodyBytes] = co_await http::async_read(link->socket, buffer, parser, kUse);
      link->deadlineIn(kWriteLimit);
      if (bodyError) {
        if (auto early = earlyReply(bodyError)) {
          co_await writer.write(*early, 11, false);
          traced(*early);
        }
        break;
      }
    }
    Reply reply = env.handler.handle(request, interrupted);
    if (reply.status == 0) {
      traced(reply);
      break;
    }
    // After a malformed request the stream may be out of step: end it.
    bool keepAlive = req.keep_alive() && reply.status != 400;
    const bool written = co_await writer.write(reply, req.version(), keepAlive, head);
    traced(reply);
    if (!written || !keepAlive) break;
  }
  link->ended = true;
  link->timer.cancel();
  link->cut();
}

}  // namespace

asio::awaitable<void> serveConnection(tcp::socket socket, ConnectionEnv env) {
  auto link = std::make_shared<Link>(std::move(socket));
  link->deadlineIn(kReadRequestLimit);
  asio::co_spawn(link->socket.get_executor(), watchdog(link), [](const std::exception_ptr&) {});
  co_await serveRequests(link, env);
}

}  // namespace lumivane::origin
