// SPDX-License-Identifier: MIT
#include "scope/request_checks.h"

#include <algorithm>
#include <cctype>

#include "scope/access_token.h"

namespace quenda_tool {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string_view target_path(std::string_view target) {
  return target.substr(0, target.find('?'));
}

std::optional<std::string_view> query_parameter(std::string_view target, std::string_view name) {
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(mark + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    const std::size_t eq = item.find('=');
    if (item.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

bool carries_token(std::string_view target, const AccessToken& token) {
  const std::optional<std::string_view> given = query_parameter(target, "token");
  return given && token.matches(*given);
}

RequestVerdict check_request(const RequestFacts& request, const std::string& authority,
                             const AccessToken& token) {
  if (!request.host || !same_ignoring_case(*request.host, authority)) {
    return {403, "refused: the Host header must be " + authority};
  }
  const std::string origin = "http://" + authority;
  // Browsers send an Origin with every WebSocket; a page of another site would show its own.
  if (request.websocket && !request.origin) {
    return {403, "refused: a WebSocket needs the Origin " + origin};
  }
  if (request.origin && !same_ignoring_case(*request.origin, origin)) {
    return {403, "refused: the Origin must be " + origin};
  }
  if (request.websocket) {
    if (target_path(request.target) != "/ws") return {404, "no WebSocket here: use /ws"};
    if (!carries_token(request.target, token)) {
      return {403, "refused: missing or wrong token (use the URL quenda scope printed)"};
    }
  }
  return {};
}

}  // namespace quenda_tool
