// SPDX-License-Identifier: MIT
// The rate options shared by the subcommands that plan or start an acquisition, and the plan
// they make: the rate handed to the card and what it gives per channel.
#ifndef QUENDA_TOOL_RATE_OPTIONS_H
#define QUENDA_TOOL_RATE_OPTIONS_H

#include <climits>

#include "quenda/channel_list.hpp"
#include "quenda/measurement.hpp"

namespace CLI {
class App;
}

namespace quenda_tool {

struct RateRequest {
  int channels = 1;  // the channels the card scans: 0 to the highest kept
  quenda::ChannelList kept = quenda::ChannelList::first(1);  // --channels
  static constexpr int kNoRate = INT_MIN;
  int rate = kNoRate;           // --rate, or kNoRate
  double per_channel_rate = 0;  // --per-channel-rate in Hz, or 0
};

// The rate handed to the card, what it gives per channel, and whether the card reads its
// rate per channel or shares it among the channels.
using RatePlan = quenda::RatePlan;

// --channels (required: a count or a list such as 0,3,5-7), and --rate or
// --per-channel-rate (one of them).
void add_rate_options(CLI::App& command, RateRequest& request);

// Checks the request against the card (UsageError) and plans it. For --per-channel-rate it
// picks the rate whose ChannelFrq comes closest and says so on stderr.
RatePlan plan_rate(const RateRequest& request);

// Warns on stderr when the plan is more than 1 % from what was asked.
void warn_if_rate_coerced(const RatePlan& plan);

}  // namespace quenda_tool

#endif
