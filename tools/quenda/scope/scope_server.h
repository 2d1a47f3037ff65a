// SPDX-License-Identifier: MIT
// The live view's HTTP and WebSocket server, on a thread of its own: serves the page's
// assets, and to each page's WebSocket a greeting, waveform frames as blocks come (at most 30
// per second) and the run's status four times a second; passes the pages' control messages on to
// the reader through LiveState. A client that has not taken its last frame skips the next one, so a
// slow or stalled page costs one frame of memory and never holds up the card.
#ifndef QUENDA_TOOL_SCOPE_SCOPE_SERVER_H
#define QUENDA_TOOL_SCOPE_SCOPE_SERVER_H

#include <memory>
#include <string>

namespace quenda_tool {

class AccessToken;
class LiveState;

struct ServerAddress {
  std::string address = "127.0.0.1";  // an address of this machine, never a wildcard
  unsigned port = 0;                  // 0: a free port
};

class ScopeServer {
 public:
  static constexpr unsigned kFrameRate = 30;
  static constexpr unsigned kMaxPages = 32;        // WebSocket clients at once
  static constexpr unsigned kMaxConnections = 64;  // HTTP connections at once
  // Of those, kept for connections that showed the run's token (see ConnectionSlots).
  static constexpr unsigned kConnectionsKeptForPages = 8;

  // Binds and starts serving; throws ToolFailure when the address cannot be bound.
  ScopeServer(LiveState& live, const AccessToken& token, const ServerAddress& address);
  ~ScopeServer();
  ScopeServer(const ScopeServer&) = delete;
  ScopeServer& operator=(const ScopeServer&) = delete;

  // "127.0.0.1:40123", as the Host header must give it.
  const std::string& authority() const;
  // Closes every connection and ends the server's thread (within about half a second).
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quenda_tool

#endif
