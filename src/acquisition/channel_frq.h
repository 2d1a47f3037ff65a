// SPDX-License-Identifier: MIT
// Sampling-rate planning: the per-channel frequency that a requested rate gives on a card
// model, from the card's 12 MHz timer clock, a whole-number timer divisor and a whole-number
// decimation factor.
#pragma once

#include <cstdint>

namespace quenda {

// The rate at which the timer is planned to run (3000..100000) and the factor by which it
// is divided down. The decimation factor is 64-bit so that rates below -715827, whose factor
// 3000 x N no longer fits 32 bits, are computed exactly too.
struct RateSplit {
  std::int32_t base_clock;
  std::int64_t decimation;
};

RateSplit SplitRate(std::int32_t rate);

// ChannelFrq's rule for a given model code; the exported function passes the loaded one.
double channel_frequency(std::int16_t model_code, std::int32_t channels, std::int32_t rate);

}  // namespace quenda
