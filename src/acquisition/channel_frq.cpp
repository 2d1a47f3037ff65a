// SPDX-License-Identifier: MIT
#include "acquisition/channel_frq.h"

#include "core/library_state.h"
#include "quenda.h"

namespace quenda {
namespace {

constexpr std::int32_t kTimerClock = 12000000;
constexpr std::int32_t kLowestBaseClock = 3000;
constexpr std::int32_t kHighestBaseClock = 100000;
constexpr std::int32_t kDivisorMax = 65535;
constexpr std::int32_t kDivisorMaxModel7 = 4095;

constexpr std::int32_t bounded(std::int32_t divisor, std::int32_t upper) {
  if (divisor > upper) return upper;
  if (divisor < 1) return 1;
  return divisor;
}

// Models 0 and 2 quantise the per-channel clock first. A per-channel clock of 0 (channels 0,
// or more channels than the base clock has cycles) would divide by zero; its divisor is
// taken as the upper bound, the value that the bounding gives every per-channel clock
// below 184, so the result stays finite and continuous with the neighbouring counts.
std::int32_t per_channel_divisor(std::int32_t base_clock, std::int32_t channels) {
  if (channels == 0) return kDivisorMax;
  std::int32_t per_channel_clock = base_clock / channels;
  if (per_channel_clock == 0) return kDivisorMax;
  return bounded(kTimerClock / per_channel_clock, kDivisorMax);
}

}  // namespace

RateSplit SplitRate(std::int32_t rate) {
  if (rate == 0) return {kLowestBaseClock, kLowestBaseClock};
  if (rate > kHighestBaseClock) return {kHighestBaseClock, 1};
  if (rate >= kLowestBaseClock) return {rate, 1};
  if (rate > 0) {
    std::int32_t factor = (rate + kLowestBaseClock - 1) / rate;
    return {rate * factor, factor};
  }
  return {kLowestBaseClock, std::int64_t{kLowestBaseClock} * -std::int64_t{rate}};
}

double channel_frequency(std::int16_t model_code, std::int32_t channels, std::int32_t rate) {
  const RateSplit split = SplitRate(rate);
  const double clock = static_cast<double>(kTimerClock);
  const double decimation = static_cast<double>(split.decimation);
  if (model_code == 0 || model_code == 2) {
    const double divisor = per_channel_divisor(split.base_clock, channels);
    return clock / divisor / decimation;
  }
  if (model_code == 7) {
    const double divisor = bounded(kTimerClock / split.base_clock, kDivisorMaxModel7);
    return clock / divisor / decimation;
  }
  const double divisor = bounded(kTimerClock / split.base_clock, kDivisorMax);
  return clock / divisor / decimation / static_cast<double>(channels);
}

}  // namespace quenda

extern "C" QUENDA_API double QUENDA_CALL ChannelFrq(std::int32_t channels, std::int32_t rate) {
  return quenda::channel_frequency(quenda::state().Profile.ModelCode, channels, rate);
}
