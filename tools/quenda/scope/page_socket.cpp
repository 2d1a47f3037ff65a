// SPDX-License-Identifier: MIT
#include "scope/page_socket.h"

#include "scope/live_state.h"
#include "scope/scope_server.h"
#include "support/format.h"

namespace quenda_tool {
namespace {

// A message past this is not even buffered: the connection is closed with "too big".
constexpr std::size_t kHardMessageLimit = 1 << 20;
constexpr std::size_t kReadChunk = 1024;
// The detail scans (the page's frequency, period and spectrum) go with a frame five times a
// second, as a bench scope updates its measurements: they are most of a frame's bytes.
constexpr auto kDetailPeriod = std::chrono::milliseconds(200);

}  // namespace

PageSocket::PageSocket(tcp::socket socket, ServerCore& core)
    : ws_(std::move(socket)), core_(core) {}

PageSocket::~PageSocket() {
  core_.pages.erase(this);
}

void PageSocket::start(http::request<http::string_body> request) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(http::field::server, "quenda"); }));
  ws_.read_message_max(kHardMessageLimit);
  ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
    if (ec || self->core_.stopping) return;
    self->open_ = true;
    self->core_.pages.insert(self.get());
    self->send_text(std::make_shared<const std::string>(
        hello_message(self->core_.live.card(), ScopeServer::kFrameRate)));
    self->send_status(self->core_.live.status(), self->core_.latency.median());
    self->read_more();
  });
}

void PageSocket::read_more() {
  ws_.async_read_some(
      read_buffer_, kReadChunk,
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

// Pieces of a message are gathered up to the size a control message may have; beyond it the
// rest is read and thrown away, and the whole message refused once it ends.
void PageSocket::on_read(beast::error_code ec) {
  if (ec) {
    open_ = false;
    core_.pages.erase(this);
    return;
  }
  const std::size_t size = read_buffer_.size();
  if (!oversized_ && message_.size() + size > kMaxClientMessageBytes) {
    oversized_ = true;
    message_.clear();
  }
  if (!oversized_) message_.append(beast::buffers_to_string(read_buffer_.data()));
  read_buffer_.consume(size);
  if (ws_.is_message_done()) {
    handle_message();
    message_.clear();
    oversized_ = false;
  }
  read_more();
}

void PageSocket::handle_message() {
  if (oversized_) {
    // %llu rather than %zu: the Windows C library's printf knows no z.
    return refuse(format_text("message refused: larger than %llu bytes",
                              static_cast<unsigned long long>(kMaxClientMessageBytes)));
  }
  if (!ws_.got_text()) return refuse("message refused: binary messages are not accepted");
  ParsedMessage parsed = parse_client_message(message_, core_.token, core_.limits);
  if (!parsed.message) return refuse(parsed.error);
  if (const auto* view = std::get_if<ViewMessage>(&*parsed.message)) {
    view_ = *view;
    run_seen_ = 0;  // a frame for the new view now, new blocks or not
    frame_tick();
    return;
  }
  if (const auto* trigger = std::get_if<TriggerMessage>(&*parsed.message)) {
    trigger_.request(trigger->trigger);
    run_seen_ = 0;
    frame_tick();
    return;
  }
  if (!core_.live.post_command(std::get<CardCommand>(*parsed.message))) {
    refuse("command refused: too many commands waiting for the card");
  }
}

void PageSocket::refuse(const std::string& reason) {
  send_text(std::make_shared<const std::string>(error_message(reason)));
}

void PageSocket::frame_tick() {
  if (!open_ || !view_ || view_->paused) return;
  if (writing_) {
    ++counts_.frames_dropped;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  ViewRequest view = view_->view;
  view.detail = now >= next_detail_ || run_seen_ == 0;
  std::optional<std::chrono::steady_clock::time_point> newest =
      core_.live.encode_frame(view, sequence_, scans_seen_, run_seen_, columns_, trigger_, frame_);
  if (!newest) return;
  if (view.detail) next_detail_ = now + kDetailPeriod;
  ++sequence_;
  frame_newest_read_ = *newest;
  writing_ = true;
  ws_.binary(true);
  ws_.async_write(
      net::buffer(frame_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->writing_ = false;
        if (ec) return;
        ++self->counts_.frames_sent;
        const auto delay = std::chrono::steady_clock::now() - self->frame_newest_read_;
        self->core_.latency.add(std::chrono::duration<double, std::milli>(delay).count());
        self->pump();
      });
}

void PageSocket::send_status(const RunStatus& status, double latency_p50_ms) {
  counts_.latency_p50_ms = latency_p50_ms;
  counts_.trigger_mode = trigger_mode_name(trigger_.requested().mode);
  counts_.trigger_state = trigger_.state();
  counts_.triggers_found = trigger_.triggers_found();
  send_text(std::make_shared<const std::string>(status_message(status, counts_)));
}

// A page that does not read gets at most kMaxQueuedTexts texts queued; the oldest go first.
void PageSocket::send_text(std::shared_ptr<const std::string> text) {
  if (!open_) return;
  if (texts_.size() >= kMaxQueuedTexts) texts_.pop_front();
  texts_.push_back(std::move(text));
  pump();
}

void PageSocket::pump() {
  if (writing_ || texts_.empty() || !open_) return;
  text_in_flight_ = std::move(texts_.front());
  texts_.pop_front();
  writing_ = true;
  ws_.text(true);
  ws_.async_write(net::buffer(*text_in_flight_),
                  [self = shared_from_this()](beast::error_code ec, std::size_t) {
                    self->writing_ = false;
                    self->text_in_flight_.reset();
                    if (!ec) self->pump();
                  });
}

void PageSocket::shut() {
  if (!open_) return;
  open_ = false;
  if (writing_) {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    return;
  }
  ws_.async_close(websocket::close_reason(websocket::close_code::going_away, "quenda stopped"),
                  [self = shared_from_this()](beast::error_code) {});
}

}  // namespace quenda_tool
