// SPDX-License-Identifier: MIT
// One page's WebSocket: its view, its frames, its status and its control messages.
#ifndef QUENDA_TOOL_SCOPE_PAGE_SOCKET_H
#define QUENDA_TOOL_SCOPE_PAGE_SOCKET_H

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scope/server_core.h"
#include "scope/server_messages.h"

namespace quenda_tool {

class PageSocket : public std::enable_shared_from_this<PageSocket> {
 public:
  static constexpr std::size_t kMaxQueuedTexts = 64;

  PageSocket(tcp::socket socket, ServerCore& core);
  ~PageSocket();

  // Completes the upgrade that request asked for; then greets the page and reads from it.
  void start(http::request<http::string_body> request);
  // On each frame tick: a new frame when the page is not still taking the last one.
  void frame_tick();
  // latency_p50_ms: the server's median frame delay (core's LatencyWindow), the same for all.
  void send_status(const RunStatus& status, double latency_p50_ms);
  void send_text(std::shared_ptr<const std::string> text);
  // Closes with "going away" (the tool is ending).
  void shut();

 private:
  void read_more();
  void on_read(beast::error_code ec);
  void handle_message();
  void refuse(const std::string& reason);
  void pump();

  websocket::stream<beast::tcp_stream> ws_;
  ServerCore& core_;
  bool open_ = false;
  bool writing_ = false;
  beast::flat_buffer read_buffer_;
  std::string message_;
  bool oversized_ = false;
  std::deque<std::shared_ptr<const std::string>> texts_;
  std::shared_ptr<const std::string> text_in_flight_;
  std::vector<std::uint8_t> frame_;
  ColumnCache columns_;
  TriggerSearch trigger_;
  std::chrono::steady_clock::time_point frame_newest_read_{};
  std::chrono::steady_clock::time_point next_detail_{};  // when a frame next carries detail
  std::optional<ViewMessage> view_;
  std::uint64_t scans_seen_ = 0;
  std::uint32_t run_seen_ = 0;
  std::uint32_t sequence_ = 0;
  ServerCounts counts_;
};

}  // namespace quenda_tool

#endif
