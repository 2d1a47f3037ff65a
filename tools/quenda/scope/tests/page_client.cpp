// SPDX-License-Identifier: MIT
#include "page_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "scope_process.h"

namespace quenda_scope_tests {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// Every read on a test socket gives up after this: a test fails, it never hangs.
void bound_reads(tcp::socket& socket, std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

tcp::socket connect_to(net::io_context& ioc, unsigned short port) {
  tcp::socket socket(ioc);
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  bound_reads(socket, std::chrono::seconds(10));
  return socket;
}

}  // namespace

HttpReply http_exchange(unsigned short port, const std::string& request) {
  net::io_context ioc;
  tcp::socket socket = connect_to(ioc, port);
  net::write(socket, net::buffer(request));
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  beast::error_code ec;
  http::read(socket, buffer, response, ec);
  if (ec) {
    ADD_FAILURE() << "no HTTP reply: " << ec.message();
    return {};
  }
  return {response.result_int(), response.body()};
}

PageClient::PageClient(const ScopeProcess& scope, std::optional<std::string> origin,
                       std::optional<std::string> token)
    : token_(scope.token()) {
  ws_ = std::make_unique<websocket::stream<tcp::socket>>(connect_to(ioc_, scope.port()));
  const std::string page_origin = origin.value_or("http://" + scope.authority());
  ws_->set_option(websocket::stream_base::decorator([page_origin](websocket::request_type& r) {
    if (!page_origin.empty()) r.set(http::field::origin, page_origin);
  }));
  beast::error_code ec;
  ws_->handshake(scope.authority(), "/ws?token=" + token.value_or(scope.token()), ec);
  open_ = !ec;
}

PageClient::~PageClient() {
  if (open()) {
    beast::error_code ignored;
    ws_->next_layer().close(ignored);
  }
}

void PageClient::send_text(const std::string& text) {
  ws_->text(true);
  ws_->write(net::buffer(text));
}

void PageClient::send_binary(const std::string& data) {
  ws_->binary(true);
  ws_->write(net::buffer(data));
}

void PageClient::send_json(nlohmann::json message) {
  message["token"] = token_;
  send_text(message.dump());
}

std::optional<PageMessage> PageClient::read(std::chrono::milliseconds timeout) {
  bound_reads(ws_->next_layer(), timeout);
  beast::flat_buffer buffer;
  beast::error_code ec;
  ws_->read(buffer, ec);
  if (ec) {
    ADD_FAILURE() << "no message from the server: " << ec.message();
    return std::nullopt;
  }
  return PageMessage{ws_->got_text(), beast::buffers_to_string(buffer.data())};
}

std::optional<PageMessage> PageClient::read_first(
    const std::function<bool(const PageMessage&)>& wanted, const std::string& what,
    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    std::optional<PageMessage> m = read(std::max(left, std::chrono::milliseconds(1)));
    if (!m) return std::nullopt;
    if (wanted(*m)) return m;
  }
  ADD_FAILURE() << "no " << what << " within " << timeout.count() << " ms";
  return std::nullopt;
}

std::optional<nlohmann::json> PageClient::read_until(const std::string& type,
                                                     std::chrono::milliseconds timeout) {
  std::optional<PageMessage> m = read_first(
      [&](const PageMessage& m) {
        if (!m.text) return false;
        nlohmann::json j = nlohmann::json::parse(m.data, nullptr, false);
        return j.is_object() && j.value("type", "") == type;
      },
      "\"" + type + "\" message", timeout);
  if (!m) return std::nullopt;
  return nlohmann::json::parse(m->data);
}

std::optional<std::string> PageClient::read_frame(std::chrono::milliseconds timeout) {
  std::optional<PageMessage> m =
      read_first([](const PageMessage& m) { return !m.text; }, "frame", timeout);
  if (!m) return std::nullopt;
  return m->data;
}

}  // namespace quenda_scope_tests
