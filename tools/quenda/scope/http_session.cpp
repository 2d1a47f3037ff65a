// SPDX-License-Identifier: MIT
// One HTTP connection: requests are checked (Host, Origin, token), the page's assets served
// from the tool itself, and a WebSocket upgrade handed to a PageSocket.
#include <chrono>
#include <optional>

#include "scope/page_assets.h"
#include "scope/page_socket.h"
#include "scope/request_checks.h"
#include "scope/scope_server.h"

namespace quenda_tool {
namespace {

constexpr std::size_t kHeaderLimit = 8192;
constexpr std::size_t kBodyLimit = 4096;
// A request must be whole this soon after the connection opened or the last reply went; a
// page's own connection (it showed the token) may idle longer between its requests.
constexpr auto kRequestDeadline = std::chrono::seconds(4);
constexpr auto kPageIdleLimit = std::chrono::seconds(30);
// A reply must be taken this soon.
constexpr auto kReplyDeadline = std::chrono::seconds(10);

std::string_view to_std(beast::string_view text) {
  return {text.data(), text.size()};
}

// A header given exactly once; none or several count as missing.
std::optional<std::string_view> single_header(const http::request<http::string_body>& request,
                                              http::field field) {
  if (request.count(field) != 1) return std::nullopt;
  return to_std(request[field]);
}

class HttpSession final : public std::enable_shared_from_this<HttpSession>, public SlotHolder {
 public:
  HttpSession(tcp::socket socket, ServerCore& core) : stream_(std::move(socket)), core_(core) {}
  ~HttpSession() { core_.slots.leave(*this); }

  // Its slot went to a newer connection: the pending read ends, and with it the session.
  void evict() override {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  void read_request() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    core_.slots.waiting(*this);
    stream_.expires_after(core_.slots.trusted(*this) ? kPageIdleLimit : kRequestDeadline);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
  }

 private:
  void on_request(beast::error_code ec) {
    if (core_.stopping || ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::operation_aborted) {
      return close();
    }
    core_.slots.busy(*this);
    if (ec) return reply(http::status::bad_request, "bad request: " + ec.message(), false);
    http::request<http::string_body> request = parser_->release();
    RequestFacts facts;
    facts.target = to_std(request.target());
    if (carries_token(facts.target, core_.token)) core_.slots.trust(*this);
    facts.host = single_header(request, http::field::host);
    if (request.count(http::field::origin) > 0) {
      // Several Origin headers are as foreign as a wrong one.
      facts.origin = single_header(request, http::field::origin).value_or("several origins");
    }
    facts.websocket = websocket::is_upgrade(request);
    RequestVerdict verdict = check_request(facts, core_.authority, core_.token);
    if (!verdict.allowed()) {
      return reply(static_cast<http::status>(verdict.status), verdict.reason, false);
    }
    if (facts.websocket) {
      if (core_.pages.size() >= ScopeServer::kMaxPages) {
        return reply(http::status::service_unavailable, "too many pages open", false);
      }
      stream_.expires_never();
      std::make_shared<PageSocket>(stream_.release_socket(), core_)->start(std::move(request));
      return;
    }
    if (request.method() != http::verb::get) {
      return reply(http::status::method_not_allowed, "only GET is served", false);
    }
    const PageAsset* asset = find_page_asset(target_path(facts.target));
    if (!asset) return reply(http::status::not_found, "not found", request.keep_alive());
    auto response = make_response(http::status::ok, request.keep_alive());
    response->set(http::field::content_type, to_beast(asset->content_type));
    response->body().assign(reinterpret_cast<const char*>(asset->data), asset->size);
    send(std::move(response));
  }

  static beast::string_view to_beast(std::string_view text) { return {text.data(), text.size()}; }

  std::shared_ptr<http::response<http::string_body>> make_response(http::status status,
                                                                   bool keep_alive) {
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::server, "quenda");
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Referrer-Policy", "no-referrer");
    response->set("X-Frame-Options", "DENY");
    response->set("Content-Security-Policy",
                  "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                  "connect-src ws://" +
                      core_.authority +
                      "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    response->keep_alive(keep_alive);
    return response;
  }

  void reply(http::status status, const std::string& text, bool keep_alive) {
    auto response = make_response(status, keep_alive);
    response->set(http::field::content_type, "text/plain; charset=utf-8");
    response->body() = text + "\n";
    send(std::move(response));
  }

  void send(std::shared_ptr<http::response<http::string_body>> response) {
    response->prepare_payload();
    response_ = std::move(response);
    stream_.expires_after(kReplyDeadline);
    http::async_write(stream_, *response_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        const bool again = !ec && self->response_->keep_alive();
                        self->response_.reset();
                        if (again) return self->read_request();
                        self->close();
                      });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  ServerCore& core_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<http::response<http::string_body>> response_;
};

}  // namespace

void start_http_session(tcp::socket socket, ServerCore& core) {
  auto session = std::make_shared<HttpSession>(std::move(socket), core);
  // No slot: the socket closes with the session.
  if (core.slots.admit(*session)) session->read_request();
}

}  // namespace quenda_tool
