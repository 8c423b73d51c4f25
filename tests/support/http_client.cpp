/*
 * Sends request bytes unaltered over a blocking loopback connection and takes the answers back
 * either parsed or raw. The reading methods share one buffer, since parsing a response may pull in
 * bytes that follow it. Those leftovers belong to whichever read comes next.
 */
#include "support/http_client.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

namespace origintest {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

std::uint16_t portOf(const std::string& origin) {
  // The last colon is the one before the port; the scheme has one too. Text without a number there
  // makes stoi throw.
  return static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
}

Client::Client(std::uint16_t port, std::chrono::seconds receiveLimit) : socket_(ioc_) {
  boost::system::error_code ec;
  socket_.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
  // A failed connect is not reported here; it shows up when send returns false.
  if (ec) return;
  timeval tv{};
  tv.tv_sec = receiveLimit.count();
  ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool Client::send(std::string_view raw) {
  boost::system::error_code ec;
  asio::write(socket_, asio::buffer(raw.data(), raw.size()), ec);
  return !ec;
}

std::optional<Response> Client::read(bool headOnly) {
  http::response_parser<http::string_body> parser;
  // Raises Beast's default body limit to 4 GiB (2^32 bytes), so large bodies still parse.
  parser.body_limit(1ull << 32);
  parser.skip(headOnly);
  boost::system::error_code ec;
  http::read(socket_, buffer_, parser, ec);
  if (ec) return std::nullopt;
  return parser.release();
}

std::optional<std::string> Client::readToEnd() {
  // Bytes an earlier read left over come first, or the result would lack its beginning.
  std::string out(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  buffer_.consume(buffer_.size());
  char chunk[16384];
  for (;;) {
    boost::system::error_code ec;
    std::size_t n = socket_.read_some(asio::buffer(chunk), ec);
    out.append(chunk, n);
    if (ec == asio::error::eof) return out;
    if (ec) return std::nullopt;
  }
}

bool Client::closedByServer() {
  // Leftover bytes mean the server did send something more.
  if (buffer_.size() > 0) return false;
  char c;
  boost::system::error_code ec;
  std::size_t n = socket_.read_some(asio::buffer(&c, 1), ec);
  return n == 0 && (ec == asio::error::eof || ec == asio::error::connection_reset);
}

std::string get(std::string_view target, std::string_view host, std::string_view extra) {
  std::string out = "GET ";
  out += target;
  out += " HTTP/1.1\r\nHost: ";
  out += host;
  out += "\r\n";
  out += extra;
  out += "\r\n";
  return out;
}

std::optional<Response> fetch(std::uint16_t port, std::string_view raw) {
  Client c(port);
  if (!c.send(raw)) return std::nullopt;
  return c.read();
}

}  // namespace origintest
