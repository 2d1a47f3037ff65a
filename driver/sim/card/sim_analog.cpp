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
  const std::uint16_t levels[kDaChannels] = {da_[0].load(), da_[1].load(), da_[2].load(),
                                             da_[3].load()};
  const int code =
      channel < kCachedChannels
          ? signal_code(cached_[channel], channel, tick, settings_.seed, levels)
          : signal_code(settings_.signal_for(channel), channel, tick, settings_.seed, levels);
  return static_cast<std::uint16_t>(apply_gain(code, gain_.load()));
}

}  // namespace quenda::sim
