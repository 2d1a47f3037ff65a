// SPDX-License-Identifier: MIT
// What the server's sessions share, all on the server's one thread: the live state, the
// token and served address, the open pages, and the frame latency seen.
#ifndef QUENDA_TOOL_SCOPE_SERVER_CORE_H
#define QUENDA_TOOL_SCOPE_SERVER_CORE_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <set>
#include <string>
#include <vector>

#include "scope/client_messages.h"
#include "scope/connection_slots.h"

namespace quenda_tool {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

class AccessToken;
class LiveState;
class PageSocket;

// The delays from a block's read to its frame handed to the socket, over the last frames.
class LatencyWindow {
 public:
  void add(double milliseconds);
  double median() const;  // -1 before any

 private:
  std::vector<double> values_;
  std::size_t next_ = 0;
};

struct ServerCore {
  ServerCore(LiveState& live, const AccessToken& token, std::size_t connections,
             std::size_t kept_for_pages)
      : live(live), token(token), slots(connections, kept_for_pages) {}

  LiveState& live;
  const AccessToken& token;
  std::string authority;
  MessageLimits limits;
  std::set<PageSocket*> pages;  // the open WebSockets
  ConnectionSlots slots;        // the HTTP connections not yet upgraded
  LatencyWindow latency;
  bool stopping = false;
  // Last, so that it goes first: its pending handlers hold sessions that use the above.
  net::io_context ioc{1};
};

// Starts serving one accepted connection.
void start_http_session(tcp::socket socket, ServerCore& core);

}  // namespace quenda_tool

#endif
