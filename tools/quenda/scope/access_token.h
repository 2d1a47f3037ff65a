// SPDX-License-Identifier: MIT
// The per-run secret that the printed URL carries and every WebSocket and control message
// must present: 128 random bits as 32 lower-case hex digits.
#ifndef QUENDA_TOOL_SCOPE_ACCESS_TOKEN_H
#define QUENDA_TOOL_SCOPE_ACCESS_TOKEN_H

#include <string>
#include <string_view>

namespace quenda_tool {

class AccessToken {
 public:
  // From the system's random source; throws ToolFailure when it cannot be read.
  static AccessToken random();
  explicit AccessToken(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  // Compares in time independent of where the texts differ.
  bool matches(std::string_view candidate) const;

 private:
  std::string text_;
};

}  // namespace quenda_tool

#endif
