#include "commands/rate_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands/commands.h"
#include "commands/option_checks.h"
#include "quenda.h"
#include "support/card_queries.h"
#include "support/format.h"

namespace quenda_tool {
namespace {

constexpr int kLowestRate = -100000;
constexpr int kHighestRate = 100000;
constexpr double kTolerance = 0.01;

// The card takes its rate per channel when the channel count changes nothing.
bool card_rate_is_per_channel() {
  return ChannelFrq(1, 3000) == ChannelFrq(2, 3000);
}

// The rate a request stands for in Hz: -N is one period every N seconds, 0 is planned as 1.
double rate_in_hz(int rate) {
  if (rate > 0) return rate;
  if (rate == 0) return 1;
  return 1.0 / -static_cast<double>(rate);
}

// The request whose ChannelFrq is closest to hz; of equals, the one nearest the request that
// would give hz exactly if the card were not quantised.
int closest_rate(int channels, double hz, bool per_channel) {
  const double nominal = per_channel ? hz : hz * channels;
  int best = 1;
  double best_error = INFINITY, best_distance = INFINITY;
  for (int rate = kLowestRate; rate <= kHighestRate; ++rate) {
    double error = std::fabs(ChannelFrq(channels, rate) - hz);
    double distance = std::fabs(rate_in_hz(rate) - nominal);
    if (error < best_error || (error == best_error && distance < best_distance)) {
      best = rate;
      best_error = error;
      best_distance = distance;
    }
  }
  return best;
}

// The highest per-channel rate the card gives with channels.
double highest_per_channel_rate(int channels) {
  double highest = 0;
  for (int rate = kLowestRate; rate <= kHighestRate; ++rate) {
    highest = std::max(highest, ChannelFrq(channels, rate));
  }
  return highest;
}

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
                      "Requested rate: Hz when positive, one period every -rate seconds when "
                      "negative; what it gives per channel depends on the card model")
          ->transform(whole_number(kLowestRate, kHighestRate));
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
  if (request.channels > card.scan_channels && request.kept.keeps_all_scanned()) {
    throw UsageError(format_text("--channels: %d is more than the card scans; give 1 to %d",
                                 request.channels, card.scan_channels));
  }
  if (request.channels > card.scan_channels) {
    throw UsageError(format_text("--channels: channel %d is not on the card; it scans 0 to %d",
                                 request.channels - 1, card.scan_channels - 1));
  }
  RatePlan plan;
  plan.channels = request.channels;
  plan.rate_is_per_channel = card_rate_is_per_channel();
  if (by_rate) {
    plan.rate = request.rate;
  } else {
    // Above the card's top rate every request is about equally far (in doubles, exactly so
    // from about 1e20 on): the closest would be a guess, so such a request is refused.
    const double highest = highest_per_channel_rate(request.channels);
    if (request.per_channel_rate > highest * (1 + 1e-12)) {
      throw UsageError(format_text(
          "--per-channel-rate: %s Hz is above the card's highest per-channel rate with %s, %s Hz",
          format_number(request.per_channel_rate).c_str(),
          count_of(static_cast<std::uint64_t>(request.channels), "channel").c_str(),
          format_number(highest).c_str()));
    }
    plan.asked_per_channel = request.per_channel_rate;
    plan.rate = closest_rate(request.channels, request.per_channel_rate, plan.rate_is_per_channel);
  }
  plan.per_channel = ChannelFrq(plan.channels, plan.rate);
  if (!by_rate) {
    std::fprintf(stderr,
                 "quenda: per-channel rate %s Hz asked: requesting rate %d, which gives %s Hz "
                 "per channel (ChannelFrq)\n",
                 format_number(plan.asked_per_channel).c_str(), plan.rate,
                 format_number(plan.per_channel).c_str());
  }
  return plan;
}

void warn_if_rate_coerced(const RatePlan& plan) {
  double asked, got;
  std::string what;
  if (plan.asked_per_channel > 0) {
    asked = plan.asked_per_channel;
    got = plan.per_channel;
    what = format_text("per-channel rate %s Hz", format_number(asked).c_str());
  } else if (plan.rate_is_per_channel) {
    asked = rate_in_hz(plan.rate);
    got = plan.per_channel;
    what = format_text("rate %d (per channel on this card)", plan.rate);
  } else {
    asked = rate_in_hz(plan.rate);
    got = plan.per_channel * plan.channels;
    what = format_text("rate %d (shared by the channels on this card)", plan.rate);
  }
  double deviation = got / asked - 1;
  if (!(std::fabs(deviation) > kTolerance)) return;
  std::fprintf(stderr,
               "quenda: warning: %s with %s gives %s Hz per channel, %s samples/s in all: "
               "%.1f %% %s the request%s\n",
               what.c_str(), count_of(static_cast<std::uint64_t>(plan.channels), "channel").c_str(),
               format_number(plan.per_channel).c_str(),
               format_number(plan.per_channel * plan.channels).c_str(), std::fabs(deviation) * 100,
               deviation > 0 ? "above" : "below",
               plan.asked_per_channel > 0 ? "" : "; --per-channel-rate HZ picks the closest rate");
}

}  // namespace quenda_tool
