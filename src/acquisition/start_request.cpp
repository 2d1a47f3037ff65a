#include "acquisition/start_request.h"

#include "core/bytes.h"

namespace quenda {

void encode_start_request(const StartParameters& p, std::int16_t model_code, std::uint32_t event_id,
                          std::uint8_t (&out)[kStartRequestSize]) {
  const auto channels = static_cast<std::uint16_t>(p.channels);
  put_u32(out + 0, p.scans);
  put_u32(out + 4, start_rate_field(model_code, p.rate, channels));
  put_u32(out + 8, p.p6);
  put_u32(out + 12, p.snapshot ? p.p8 : 0);
  put_u32(out + 16, event_id);
  put_u16(out + 20, p.amp_gain);
  put_u16(out + 22, p.snapshot ? 1 : p.p1);
  put_u16(out + 24, p.p3);
  put_u16(out + 26, channels);
  put_u16(out + 28, p.snapshot ? 1 : 0);
  put_u16(out + 30, 0);
}

}  // namespace quenda
