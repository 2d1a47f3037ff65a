// SPDX-License-Identifier: MIT
#include "acquisition/start_request.h"

#include "protocol/bytes.h"
#include "protocol/layouts.h"

namespace quenda {

void encode_start_request(const StartParameters& p, std::int16_t model_code, std::uint32_t event_id,
                          std::uint8_t (&out)[kStartRequestSize]) {
  const auto channels = static_cast<std::uint16_t>(p.channels);
  namespace at = layout::start_request;
  put_u32(out + at::kScans, p.scans);
  put_u32(out + at::kRate, start_rate_field(model_code, p.rate, channels));
  put_u32(out + at::kP6, p.p6);
  put_u32(out + at::kP8, p.snapshot ? p.p8 : 0);
  put_u32(out + at::kEventId, event_id);
  put_u16(out + at::kAmpGain, p.amp_gain);
  put_u16(out + at::kP1, p.snapshot ? 1 : p.p1);
  put_u16(out + at::kP3, p.p3);
  put_u16(out + at::kChannels, channels);
  put_u16(out + at::kSnapshot, p.snapshot ? 1 : 0);
  put_u16(out + at::kSnapshot + 2, 0);
}

}  // namespace quenda
