// SPDX-License-Identifier: MIT
#include "command/config_record.h"

#include "protocol/bytes.h"
#include "quenda.h"

namespace quenda {

void write_config_record(const CardProfile& p, std::uint8_t* out) {
  put_u16(out + CONFIG_BASE_CHANNELS, static_cast<std::uint32_t>(p.BaseChannels));
  put_u16(out + CONFIG_SCAN_CHANNELS, static_cast<std::uint32_t>(p.ScanChannels));
  put_u16(out + CONFIG_MODEL_VALUE, static_cast<std::uint32_t>(p.ModelValue));
  put_u32(out + CONFIG_MAX_SAMPLE_RATE, p.MaxSampleRate);
  put_u16(out + CONFIG_PROFILE_TEN, static_cast<std::uint32_t>(p.ProfileTen));
  // Truncation toward zero; the two codes are exact whole numbers.
  put_u32(out + CONFIG_ZERO_CODE,
          static_cast<std::uint32_t>(static_cast<std::int32_t>(p.ZeroCode)));
  put_u32(out + CONFIG_FULL_SCALE_CODE,
          static_cast<std::uint32_t>(static_cast<std::int32_t>(p.FullScaleCode)));
  out[CONFIG_PROFILE_BYTE20] = static_cast<std::uint8_t>(p.ProfileByte20);
  for (std::size_t i = 0; i < sizeof p.ProfileBytes21; ++i) {
    out[CONFIG_PROFILE_BYTES21 + i] = p.ProfileBytes21[i];
  }
  out[CONFIG_FIXED_TEN] = 10;
  put_u16(out + CONFIG_FIXED_1000, 1000);
  out[CONFIG_FIXED_ZERO30] = 0;
  put_u16(out + CONFIG_SCAN_CHANNELS_2, static_cast<std::uint32_t>(p.ScanChannels));
  put_u16(out + CONFIG_FIXED_2000, 2000);
  put_u32(out + CONFIG_FIXED_ZERO35, 0);
  put_u16(out + CONFIG_PROFILE_WORD39, p.ProfileWord39);
  out[CONFIG_PROFILE_BYTE41] = static_cast<std::uint8_t>(p.ProfileByte41);
  out[CONFIG_CAL_READ_CODE] = static_cast<std::uint8_t>(p.CalReadCode);
  out[CONFIG_PROFILE_BYTE43] = static_cast<std::uint8_t>(p.ProfileByte43);
}

}  // namespace quenda
