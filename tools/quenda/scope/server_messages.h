// SPDX-License-Identifier: MIT
// The JSON texts the server sends to pages: the greeting with the card's facts, the run's
// status a few times a second, the record of each output write, and errors.
#ifndef QUENDA_TOOL_SCOPE_SERVER_MESSAGES_H
#define QUENDA_TOOL_SCOPE_SERVER_MESSAGES_H

#include <cstdint>
#include <string>

#include "scope/live_state.h"

namespace quenda_tool {

struct ServerCounts {
  double latency_p50_ms = -1;        // block read to frame on the socket; -1 before any frame
  std::uint64_t frames_sent = 0;     // to this client
  std::uint64_t frames_dropped = 0;  // skipped because this client had not taken the last one
  const char* trigger_mode = "off";  // this client's trigger (TriggerSearch)
  const char* trigger_state = "off";
  std::uint64_t triggers_found = 0;
};

// The greeting holds the channels' colours, the same as the PNG plot's (channel_colours.h).
std::string hello_message(const CardFacts& card, unsigned frame_rate);
std::string status_message(const RunStatus& status, const ServerCounts& counts);
// call: "Zor_DA(3000, 1)"; error empty when the call succeeded.
std::string write_message(const std::string& call, const std::string& error);
std::string notice_message(const std::string& text);
std::string error_message(const std::string& text);

}  // namespace quenda_tool

#endif
