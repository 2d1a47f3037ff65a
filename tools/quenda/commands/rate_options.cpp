// SPDX-License-Identifier: MIT
#include "commands/rate_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands/commands.h"
#include "commands/option_checks.h"
#include "quenda.h"
#include "quenda/measurement.hpp"
#include "support/card_queries.h"
#include "support/format.h"

namespace quenda_tool {
namespace {

constexpr double kTolerance = 0.01;

}  // namespace

void add_rate_options(CLI::App& command, RateRequest& request) {
  // The card's own limit is checked by plan_rate, where the card is known.
  command
      .add_option_function<std::string>(
          "-c,--channels",
          [&request](const std::string& given) {
            // A count as the other whole numbers ("0x10", "010" read as decimal).
            std::string text = given;
            std::optional<std::int64_t> count = parse_whole_number(given);
            if (count && text.find(',') == std::string::npos) text = std::to_string(*count);
            quenda::Parsed<quenda::ChannelList> list = quenda::parse_channel_list(text, 65535);
            if (!list) throw CLI::ValidationError("--channels", list.error);
            request.kept = *list.value;
            request.channels = static_cast<int>(request.kept.scanned());
          },
          "Channels: a count (4: channels 0 to 3) or a list of card channels such as 0,3,5-7 "
          "(the card scans up to the highest listed; only the listed are kept)")
      ->required();
  CLI::Option* rate =
      command
          .add_option("-r,--rate", request.rate,
                      "The card's own rate request: N Hz when positive (on model 7 per channel, "
                      "on the other models shared by the channels), one scan every N seconds "
                      "when -N; not 0. quenda rate shows what it gives per channel")
          ->transform(whole_number(quenda::kLowestRate, quenda::kHighestRate))
          ->check(CLI::Validator(
              [](std::string& text) -> std::string {
                return text == "0" ? "0 is not a rate; give 1 to 100000 (Hz) or -1 to -100000 "
                                     "(one scan every N seconds)"
                                   : "";
              },
              "not 0", "not zero"));
  command
      .add_option("--per-channel-rate", request.per_channel_rate,
                  "Per-channel rate in Hz (1k, 2.5k): the tool picks the --rate that comes "
                  "closest")
      ->transform(quantity_above(quenda::Quantity::rate, 0))
      ->excludes(rate);
}

RatePlan plan_rate(const RateRequest& request) {
  const bool by_rate = request.rate != RateRequest::kNoRate;
  if (!by_rate && request.per_channel_rate <= 0) {
    throw UsageError("give the rate: --rate R or --per-channel-rate HZ");
  }
  ConfigInfoValues card = read_config_info();
  if (!request.kept.keeps_all_scanned() && request.channels > card.scan_channels) {
    throw UsageError(format_text("--channels: channel %d is not on the card; it scans 0 to %d",
                                 request.channels - 1, card.scan_channels - 1));
  }
  if (auto refused = quenda::refuse_channels("--channels", request.channels, card.scan_channels)) {
    throw UsageError(*refused);
  }
  if (by_rate) return quenda::plan_card_rate(request.channels, request.rate, ChannelFrq);
  if (auto refused = quenda::refuse_per_channel_rate("--per-channel-rate", request.per_channel_rate,
                                                     request.channels, ChannelFrq)) {
    throw UsageError(*refused);
  }
  RatePlan plan =
      quenda::plan_per_channel_rate(request.channels, request.per_channel_rate, ChannelFrq);
  std::fprintf(stderr,
               "quenda: per-channel rate %s Hz asked: requesting rate %d, which gives %s Hz "
               "per channel (ChannelFrq)\n",
               format_number(plan.asked_per_channel_hz).c_str(), plan.rate,
               format_number(plan.per_channel_hz).c_str());
  return plan;
}

void warn_if_rate_coerced(const RatePlan& plan) {
  std::string what;
  if (plan.asked_per_channel_hz > 0) {
    what = format_text("per-channel rate %s Hz", format_number(plan.asked_per_channel_hz).c_str());
  } else if (plan.rate_is_per_channel) {
    what = format_text("rate %d (per channel on this card)", plan.rate);
  } else {
    what = format_text("rate %d (shared by the channels on this card)", plan.rate);
  }
  const double deviation = plan.deviation();
  if (!(std::fabs(deviation) > kTolerance)) return;
  std::fprintf(
      stderr,
      "quenda: warning: %s with %s gives %s Hz per channel, %s samples/s in all: "
      "%.1f %% %s the request%s\n",
      what.c_str(), count_of(static_cast<std::uint64_t>(plan.channels), "channel").c_str(),
      format_number(plan.per_channel_hz).c_str(), format_number(plan.total_hz()).c_str(),
      std::fabs(deviation) * 100, deviation > 0 ? "above" : "below",
      plan.asked_per_channel_hz > 0 ? "" : "; --per-channel-rate HZ picks the closest rate");
}

}  // namespace quenda_tool
