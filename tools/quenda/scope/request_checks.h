// SPDX-License-Identifier: MIT
// The checks every HTTP request and WebSocket upgrade passes before it is served: the Host
// must name the address served (no DNS rebinding), a browser's Origin must be the page's own
// (no cross-site WebSocket), and the WebSocket must carry the run's token.
#ifndef QUENDA_TOOL_SCOPE_REQUEST_CHECKS_H
#define QUENDA_TOOL_SCOPE_REQUEST_CHECKS_H

#include <optional>
#include <string>
#include <string_view>

namespace quenda_tool {

class AccessToken;

struct RequestFacts {
  std::string_view target;  // "/ws?token=..."
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  bool websocket = false;
};

// An empty reason: serve it. Otherwise the HTTP status and what to say.
struct RequestVerdict {
  unsigned status = 200;
  std::string reason;
  bool allowed() const { return reason.empty(); }
};

// authority: the served "host:port" exactly as the printed URL gives it.
RequestVerdict check_request(const RequestFacts& request, const std::string& authority,
                             const AccessToken& token);

// Whether the target's query carries the run's token (token=..., exactly).
bool carries_token(std::string_view target, const AccessToken& token);

// The path of a request target, without its query.
std::string_view target_path(std::string_view target);
// The value of a query parameter, undecoded; nullopt when absent.
std::optional<std::string_view> query_parameter(std::string_view target, std::string_view name);

}  // namespace quenda_tool

#endif
