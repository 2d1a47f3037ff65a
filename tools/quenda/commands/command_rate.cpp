// SPDX-License-Identifier: MIT
// quenda rate: the rate planner alone.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "commands/commands.h"
#include "commands/rate_options.h"
#include "support/card_presence.h"
#include "support/format.h"

namespace quenda_tool {
namespace {

int run_rate(const RateRequest& request) {
  // The plan follows the card's model, which only a card that answered at load tells.
  require_ready_card();
  RatePlan plan = plan_rate(request);
  std::printf("requested rate %d with %s\n", plan.rate,
              count_of(static_cast<std::uint64_t>(plan.channels), "channel").c_str());
  // Which the card took: the request's Hz per channel (model 7) or shared by the channels.
  std::printf("  the card reads it   %s\n", plan.rate_is_per_channel
                                                ? "per channel (per channel on this card)"
                                                : "in all (shared by the channels on this card)");
  if (plan.asked_per_channel_hz > 0) {
    std::printf("  asked per channel   %s Hz (--per-channel-rate)\n",
                format_number(plan.asked_per_channel_hz).c_str());
  }
  std::printf("  per channel         %s Hz (ChannelFrq)\n",
              format_number(plan.per_channel_hz).c_str());
  std::printf("  all channels        %s samples/s\n",
              format_number(plan.per_channel_hz * plan.channels).c_str());
  if (plan.per_channel_hz > 0) {
    std::printf("  scan period         %s s\n", format_number(1.0 / plan.per_channel_hz).c_str());
  }
  std::fflush(stdout);
  warn_if_rate_coerced(plan);
  return kExitOk;
}

}  // namespace

void add_rate_command(CLI::App& app, CommandRunner& runner) {
  auto request = std::make_shared<RateRequest>();
  CLI::App* rate = app.add_subcommand("rate", "Show the per-channel rate a requested rate gives");
  add_rate_options(*rate, *request);
  rate->callback([&runner, request] { runner = [request] { return run_rate(*request); }; });
}

}  // namespace quenda_tool
