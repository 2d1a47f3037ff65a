// SPDX-License-Identifier: MIT
// The analog side of the card: the signal at every A/D input, the four D/A outputs (looped
// back onto A/D channels 4..7) and the programmable gain. Single conversions and block
// acquisition both take their samples from sample(), so they agree.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "sim/card/sim_settings.h"
#include "sim/card/sim_signal.h"

namespace quenda::sim {

class AnalogInputs {
 public:
  explicit AnalogInputs(const Settings& settings);

  // The converted code of channel at a tick of the sample clock, 0..4095.
  std::uint16_t sample(std::uint32_t channel, std::uint64_t tick) const;

  // The source of channel, ready to fill blocks (SignalSource::fill with gain() and
  // da_levels() gives the codes that sample() gives one by one).
  SignalSource source(std::uint32_t channel) const;
  void da_levels(std::uint16_t (&levels)[kDaChannels]) const;

  // Written by the firmware commands (request threads), read by the acquisition thread:
  // each is one atomic value, no ordering between them is needed.
  void set_da(int channel, std::uint16_t code) { da_[channel].store(code); }
  std::uint16_t da(int channel) const { return da_[channel].load(); }
  void set_gain(unsigned gain_code) { gain_.store(gain_code); }
  unsigned gain() const { return gain_.load(); }
  void reset();  // power-on: D/A at mid-scale, gain x1

 private:
  // The signals of the first channels, looked up once: the hot path of acquisition.
  static constexpr std::uint32_t kCachedChannels = 256;
  const Settings& settings_;
  std::array<Signal, kCachedChannels> cached_{};
  std::array<std::atomic<std::uint16_t>, kDaChannels> da_{};
  std::atomic<unsigned> gain_{0};
};

}  // namespace quenda::sim
