// SPDX-License-Identifier: MIT
// The control messages a page sends over its WebSocket (JSON text, each with the run's
// token), checked field by field. Anything else gets a reason and is dropped.
//
//   {"type":"view", "token":T, "width":800, "window":2.5, "paused":false}
//   {"type":"settings", "token":T, "channels":4, "rate":10000, "scans":100, "raw":false}
//   {"type":"da", "token":T, "output":0..3, "value":0..4095}
//   {"type":"do", "token":T, "line":0..7, "level":true}   or   {"type":"do", "token":T,
//   "pattern":0..255}
//   {"type":"trigger", "token":T, "mode":"off"|"auto"|"normal"|"single",
//   "condition":"ch0:rising:2.5:0.1"}   (the condition as `quenda acquire --trigger` takes it,
//   in the page's unit; not needed for "off"; sent again, it arms a single trigger again)
#ifndef QUENDA_TOOL_SCOPE_CLIENT_MESSAGES_H
#define QUENDA_TOOL_SCOPE_CLIENT_MESSAGES_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "scope/frame_encoder.h"
#include "scope/run_settings.h"
#include "scope/trigger_search.h"

namespace quenda_tool {

class AccessToken;

// Larger messages are refused unread (no control message comes near this).
constexpr std::size_t kMaxClientMessageBytes = 4096;

struct ViewMessage {
  ViewRequest view;
  bool paused = false;
};

struct TriggerMessage {
  TriggerRequest trigger;
};

using ClientMessage = std::variant<ViewMessage, CardCommand, TriggerMessage>;

struct MessageLimits {
  unsigned max_channels = 32;
  // A trigger's level lies within the input range, in the page's unit.
  double lowest_level = 0;
  double highest_level = 4095;
};

struct ParsedMessage {
  std::optional<ClientMessage> message;
  std::string error;  // why it was refused, when message is empty
};

ParsedMessage parse_client_message(std::string_view text, const AccessToken& token,
                                   const MessageLimits& limits);

}  // namespace quenda_tool

#endif
