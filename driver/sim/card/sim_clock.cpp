// SPDX-License-Identifier: MIT
#include "sim/card/sim_clock.h"

#include <algorithm>

namespace quenda::sim {
namespace {

constexpr std::int64_t kTimerClock = 12000000;
constexpr std::int64_t kLowestBase = 3000;
constexpr std::int64_t kHighestBase = 100000;

bool per_channel_field(std::int8_t model) {
  return model == 0 || model == 2;
}

// Trailing decimal zeros: how "round" a rate is.
int roundness(std::int64_t rate) {
  std::int64_t magnitude = rate < 0 ? -rate : rate;
  if (magnitude == 0) return 0;
  int zeros = 0;
  while (magnitude % 10 == 0) {
    magnitude /= 10;
    ++zeros;
  }
  return zeros;
}

struct Split {
  std::int64_t base;
  std::int64_t decimation;
};

// The timer's base clock (3000..100000) and the decimation that bring it to the rate.
Split split_rate(std::int64_t rate) {
  if (rate == 0) return {kLowestBase, kLowestBase};
  if (rate > kHighestBase) return {kHighestBase, 1};
  if (rate >= kLowestBase) return {rate, 1};
  if (rate > 0) {
    const std::int64_t d = (rate + kLowestBase - 1) / rate;
    return {rate * d, d};
  }
  return {kLowestBase, kLowestBase * -rate};
}

}  // namespace

double SampleClock::channel_hz() const {
  return static_cast<double>(kTimerClock) / static_cast<double>(scan_ticks);
}

// Models 0 and 2 receive the rate divided by the channel count (an unsigned division of the
// rate's 32-bit pattern), so the field F with C channels stands for any pattern from F x C
// to F x C + C - 1. Patterns of 2^31 and above come from negative rates. Of these candidates
// the card takes the roundest (most trailing decimal zeros; on a tie the one nearest zero),
// which gives back every rate that is a multiple of C, and rates like 1000 on 32 channels,
// exactly. From 3000 up every candidate plans the same clock, so the result is exact there
// too. Other models receive the rate itself.
std::int64_t requested_rate(std::int8_t model, std::uint32_t rate_field, std::uint16_t channels) {
  if (!per_channel_field(model) || channels <= 1) {
    return static_cast<std::int32_t>(rate_field);
  }
  const std::uint64_t first = std::uint64_t{rate_field} * channels;
  const std::uint64_t last = std::min<std::uint64_t>(first + channels - 1, 0xFFFFFFFFu);
  std::int64_t best = 0;
  int best_roundness = -1;
  for (std::uint64_t pattern = first; pattern <= last; ++pattern) {
    const std::int64_t rate = pattern >= 0x80000000u
                                  ? static_cast<std::int64_t>(pattern) - 0x100000000LL
                                  : static_cast<std::int64_t>(pattern);
    const int r = roundness(rate);
    const bool nearer_zero = (rate < 0 ? -rate : rate) < (best < 0 ? -best : best);
    if (r > best_roundness || (r == best_roundness && nearer_zero)) {
      best = rate;
      best_roundness = r;
    }
  }
  return best;
}

// The timer divisor is a whole number: 12 MHz divided by the base clock (models 0 and 2: by
// the base clock's share per channel), bounded to the timer's width: 12 bits on model 7,
// 16 bits otherwise. Models 0, 2 and 7 run one scan per divided tick; the other models one
// sample, so their scans are channels times longer.
SampleClock plan_sample_clock(std::int8_t model, std::uint32_t rate_field, std::uint16_t channels) {
  const std::int64_t c = std::max<std::int64_t>(channels, 1);
  const Split split = split_rate(requested_rate(model, rate_field, channels));
  std::int64_t divisor = 0;
  std::int64_t upper = 65535;
  if (per_channel_field(model)) {
    const std::int64_t per_channel_clock = split.base / c;
    divisor = per_channel_clock == 0 ? upper : kTimerClock / per_channel_clock;
  } else {
    if (model == 7) upper = 4095;
    divisor = kTimerClock / split.base;
  }
  divisor = std::clamp<std::int64_t>(divisor, 1, upper);
  SampleClock clock;
  clock.divisor = static_cast<std::uint64_t>(divisor);
  clock.decimation = static_cast<std::uint64_t>(split.decimation);
  clock.scan_ticks = clock.divisor * clock.decimation;
  if (!per_channel_field(model) && model != 7) clock.scan_ticks *= static_cast<std::uint64_t>(c);
  return clock;
}

}  // namespace quenda::sim
