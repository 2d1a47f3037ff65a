// SPDX-License-Identifier: MIT
#include "protocol/layouts.h"
// The 32-byte StartRequest that both starts send with IOCTL_START_ACQUISITION, and the
// limits on a start's block that keep its geometry consistent.
#pragma once

#include <cstdint>

namespace quenda {

inline constexpr std::uint32_t kStartRequestSize = layout::start_request::kSize;

struct StartParameters {
  std::uint32_t p1;
  std::uint32_t scans;
  std::uint32_t p3;
  std::uint32_t channels;
  std::int32_t rate;
  std::uint32_t p6;
  std::uint32_t amp_gain;
  std::uint32_t p8;
  bool snapshot;
};

// The Rate field: for models 0 and 2 the rate per channel, an unsigned division of the
// rate's two's-complement bits by the channel count (low 16 bits, non-zero); for every other
// model the rate as it is.
constexpr std::uint32_t start_rate_field(std::int16_t model_code, std::int32_t rate,
                                         std::uint16_t channels) {
  const auto bits = static_cast<std::uint32_t>(rate);
  if (model_code == 0 || model_code == 2) return bits / channels;
  return bits;
}

// Writes the request for these parameters; event_id is how the driver knows ReadyEvent.
void encode_start_request(const StartParameters& p, std::int16_t model_code, std::uint32_t event_id,
                          std::uint8_t (&out)[kStartRequestSize]);

}  // namespace quenda
