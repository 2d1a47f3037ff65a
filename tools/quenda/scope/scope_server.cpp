// SPDX-License-Identifier: MIT
#include "scope/scope_server.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <thread>

#include "scope/live_state.h"
#include "scope/page_socket.h"
#include "scope/server_messages.h"
#include "support/error_codes.h"

namespace quenda_tool {
namespace {

constexpr std::size_t kLatencySamples = 256;
constexpr auto kFramePeriod = std::chrono::microseconds(1000000 / ScopeServer::kFrameRate);
constexpr auto kStatusPeriod = std::chrono::milliseconds(250);
constexpr auto kShutdownGrace = std::chrono::milliseconds(300);

std::string authority_of(const tcp::endpoint& endpoint) {
  const std::string host = endpoint.address().to_string();
  const std::string port = std::to_string(endpoint.port());
  return endpoint.address().is_v6() ? "[" + host + "]:" + port : host + ":" + port;
}

}  // namespace

void LatencyWindow::add(double milliseconds) {
  if (values_.size() < kLatencySamples) {
    values_.push_back(milliseconds);
  } else {
    values_[next_] = milliseconds;
  }
  next_ = (next_ + 1) % kLatencySamples;
}

double LatencyWindow::median() const {
  if (values_.empty()) return -1;
  std::vector<double> sorted = values_;
  auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  return *middle;
}

struct ScopeServer::Impl {
  Impl(LiveState& live, const AccessToken& token)
      : core(live, token, kMaxConnections, kConnectionsKeptForPages) {}

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (core.stopping) return;
      if (!ec) {
        start_http_session(std::move(socket), core);
        return accept();
      }
      // Out of descriptors, say: try again a little later rather than spin.
      retry.expires_after(std::chrono::milliseconds(50));
      retry.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec && !core.stopping) accept();
      });
    });
  }

  void frames() {
    if (core.stopping) return;
    for (PageSocket* page : core.pages) page->frame_tick();
  }

  // The frame the reader asked for (LiveState::set_data_listener): now, or at its time.
  void frame_at(std::chrono::steady_clock::time_point due) {
    if (core.stopping) return;
    if (due <= std::chrono::steady_clock::now()) return frames();
    frame_timer.expires_at(due);
    frame_timer.async_wait([this](beast::error_code ec) {
      if (!ec) frames();
    });
  }

  // The status four times a second; a page that skipped a frame gets the newest one here
  // too, if no block came since.
  void status_tick() {
    next_status += kStatusPeriod;
    ticker.expires_at(next_status);
    ticker.async_wait([this](beast::error_code ec) {
      if (ec || core.stopping) return;
      if (!core.pages.empty()) {
        frames();
        const RunStatus status = core.live.status();
        const double latency = core.latency.median();
        for (PageSocket* page : core.pages) page->send_status(status, latency);
      }
      status_tick();
    });
  }

  void broadcast(std::shared_ptr<const std::string> text) {
    for (PageSocket* page : core.pages) page->send_text(text);
  }

  void shut_down() {
    core.stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    ticker.cancel();
    frame_timer.cancel();
    retry.cancel();
    // Copy first: a page may leave the set while it shuts.
    std::vector<PageSocket*> pages(core.pages.begin(), core.pages.end());
    for (PageSocket* page : pages) page->shut();
    grace.expires_after(kShutdownGrace);
    grace.async_wait([this](beast::error_code) { core.ioc.stop(); });
  }

  ServerCore core;
  tcp::acceptor acceptor{core.ioc};
  net::steady_timer ticker{core.ioc};
  net::steady_timer frame_timer{core.ioc};
  net::steady_timer retry{core.ioc};
  net::steady_timer grace{core.ioc};
  std::chrono::steady_clock::time_point next_status = std::chrono::steady_clock::now();
  std::thread thread;
};

ScopeServer::ScopeServer(LiveState& live, const AccessToken& token, const ServerAddress& address)
    : impl_(std::make_unique<Impl>(live, token)) {
  Impl& s = *impl_;
  s.core.limits.max_channels = std::max(1u, live.card().scan_channels);
  s.core.limits.lowest_level = live.units().value(0);
  s.core.limits.highest_level = live.units().value(4095);
  beast::error_code ec;
  const net::ip::address ip = net::ip::make_address(address.address, ec);
  if (ec) throw ToolFailure("--listen: not an IP address: " + address.address);
  if (ip.is_unspecified()) {
    throw ToolFailure("--listen: give the address the browser will use, not " + address.address);
  }
  const tcp::endpoint wanted(ip, static_cast<unsigned short>(address.port));
  s.acceptor.open(wanted.protocol(), ec);
  if (!ec) s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(wanted, ec);
  if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    throw ToolFailure("cannot serve on " + authority_of(wanted) + ": " + ec.message());
  }
  s.core.authority = authority_of(s.acceptor.local_endpoint());
  live.set_publisher([impl = impl_.get()](std::string text) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    net::post(impl->core.ioc, [impl, shared] { impl->broadcast(shared); });
  });
  live.set_data_listener(
      [impl = impl_.get()](std::chrono::steady_clock::time_point due) {
        net::post(impl->core.ioc, [impl, due] { impl->frame_at(due); });
      },
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(kFramePeriod));
  s.accept();
  s.status_tick();
  s.thread = std::thread([impl = impl_.get()] { impl->core.ioc.run(); });
}

ScopeServer::~ScopeServer() {
  stop();
}

const std::string& ScopeServer::authority() const {
  return impl_->core.authority;
}

void ScopeServer::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->core.live.set_publisher({});
  impl_->core.live.set_data_listener({}, {});
  net::post(impl_->core.ioc, [impl = impl_.get()] { impl->shut_down(); });
  impl_->thread.join();
}

}  // namespace quenda_tool
