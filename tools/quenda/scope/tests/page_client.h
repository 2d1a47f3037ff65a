// SPDX-License-Identifier: MIT
// Clients of quenda scope's server for the tests, with real sockets: one raw HTTP request,
// and a page's WebSocket whose Origin and token a test chooses.
#ifndef QUENDA_SCOPE_TESTS_PAGE_CLIENT_H
#define QUENDA_SCOPE_TESTS_PAGE_CLIENT_H

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quenda_scope_tests {

class ScopeProcess;

struct HttpReply {
  unsigned status = 0;
  std::string body;
};

// Sends request (a whole HTTP request as text) to 127.0.0.1:port and reads the reply.
HttpReply http_exchange(unsigned short port, const std::string& request);

struct PageMessage {
  bool text = false;
  std::string data;
};

class PageClient {
 public:
  // Origin: the page's own unless given ("" sends none); token: the run's unless given.
  explicit PageClient(const ScopeProcess& scope, std::optional<std::string> origin = std::nullopt,
                      std::optional<std::string> token = std::nullopt);
  ~PageClient();

  // Whether the server took the upgrade (the refusals themselves: http_exchange).
  bool open() const { return open_; }

  void send_text(const std::string& text);
  void send_binary(const std::string& data);
  // A JSON message with the run's token added.
  void send_json(nlohmann::json message);
  // The next message; fails the test after timeout.
  std::optional<PageMessage> read(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads until a text message of this type comes (frames and others skipped).
  std::optional<nlohmann::json> read_until(
      const std::string& type, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads until a binary frame comes.
  std::optional<std::string> read_frame(
      std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  std::optional<PageMessage> read_first(const std::function<bool(const PageMessage&)>& wanted,
                                        const std::string& what, std::chrono::milliseconds timeout);

  boost::asio::io_context ioc_;
  std::unique_ptr<boost::beast::websocket::stream<boost::asio::ip::tcp::socket>> ws_;
  std::string token_;
  bool open_ = false;
};

}  // namespace quenda_scope_tests

#endif
