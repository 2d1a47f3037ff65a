// SPDX-License-Identifier: MIT
// The card's sample clock: a 12 MHz timer divided by a whole-number divisor and, for low
// rates, decimated by a whole-number factor. From the StartRequest's Rate field, its channel
// count and the card's model, it plans the number of timer ticks between two scans.
#pragma once

#include <cstdint>

namespace quenda::sim {

struct SampleClock {
  std::uint64_t divisor = 1;     // timer divisor, after bounding
  std::uint64_t decimation = 1;  // factor on top of the divisor
  std::uint64_t scan_ticks = 1;  // 12 MHz ticks from one scan to the next
  double channel_hz() const;     // each channel's sampling frequency
};

// The rate that the card plans with, recovered from the Rate field (see the definition).
std::int64_t requested_rate(std::int8_t model, std::uint32_t rate_field, std::uint16_t channels);

SampleClock plan_sample_clock(std::int8_t model, std::uint32_t rate_field, std::uint16_t channels);

}  // namespace quenda::sim
