#pragma once
// A plain HTTP/1.1 client for the origin's tests: raw bytes out (so that
// malformed and unusual requests can be sent), Beast-parsed responses in.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace origintest {

using Response = boost::beast::http::response<boost::beast::http::string_body>;

// "http://127.0.0.1:40123" -> 40123
std::uint16_t portOf(const std::string& origin);

class Client {
 public:
  // A receive limit keeps a broken server from hanging a test; no test
  // relies on it for its verdict.
  explicit Client(std::uint16_t port, std::chrono::seconds receiveLimit = std::chrono::seconds(30));

  bool send(std::string_view raw);
  // The next response; nothing when the connection ended (or failed) first.
  // `headOnly` for answers that carry no body although they state a length.
  std::optional<Response> read(bool headOnly = false);
  // Every byte the server sends until it closes the connection, unparsed;
  // nothing when receiving failed (or ran past the limit) first.
  std::optional<std::string> readToEnd();
  // True when the server closed the connection (end of stream or reset)
  // before sending anything more.
  bool closedByServer();

 private:
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

// A GET with Host set to `host` and `extra` header lines ("Name: value\r\n").
std::string get(std::string_view target, std::string_view host, std::string_view extra = "");

// One request on a fresh connection.
std::optional<Response> fetch(std::uint16_t port, std::string_view raw);

}  // namespace origintest
