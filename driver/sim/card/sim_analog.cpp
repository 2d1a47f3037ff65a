// SPDX-License-Identifier: MIT
#include "sim/card/sim_analog.h"

namespace quenda::sim {

AnalogInputs::AnalogInputs(const Settings& settings) : settings_(settings) {
  for (std::uint32_t c = 0; c < kCachedChannels; ++c) cached_[c] = settings.signal_for(c);
  reset();
}

void AnalogInputs::reset() {
  for (auto& level : da_) level.store(kMidScale);
  gain_.store(0);
}

std::uint16_t AnalogInputs::sample(std::uint32_t channel, std::uint64_t tick) const {
  std::uint16_t levels[kDaChannels];
  da_levels(levels);
  return static_cast<std::uint16_t>(apply_gain(source(channel).code(tick, levels), gain_.load()));
}

SignalSource AnalogInputs::source(std::uint32_t channel) const {
  return SignalSource(channel < kCachedChannels ? cached_[channel] : settings_.signal_for(channel),
                      channel, settings_.seed);
}

void AnalogInputs::da_levels(std::uint16_t (&levels)[kDaChannels]) const {
  for (int c = 0; c < kDaChannels; ++c) levels[c] = da_[c].load();
}

}  // namespace quenda::sim
