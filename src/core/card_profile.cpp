// SPDX-License-Identifier: MIT
#include "core/card_profile.h"

#include "protocol/control_codes.h"

namespace quenda {
namespace {

constexpr std::uint32_t kRateUnit = 10000;
constexpr std::uint32_t kRateCap = 100000;

struct ModelRow {
  std::int16_t model;
  std::int32_t scan_channels;
  std::int32_t model_value;
};

constexpr ModelRow kModels[] = {{0, 32, 10000}, {2, 32, 1}, {7, 39, 1}, {8, 37, 1}};
constexpr ModelRow kOtherModel = {0, 39, 1};

const ModelRow& model_row(std::int16_t model) {
  for (const ModelRow& row : kModels) {
    if (row.model == model) return row;
  }
  return kOtherModel;
}

}  // namespace

CardProfile profile_from_card_info(const std::uint8_t (&info)[kCardInfoSize]) {
  CardProfile p;
  p.ModelCode = static_cast<std::int8_t>(info[kCardInfoModelByte]);
  // Signed byte times 10000 in 32 bits, then judged as unsigned: a negative code is huge.
  std::int32_t rate =
      static_cast<std::int8_t>(info[kCardInfoRateByte]) * static_cast<std::int32_t>(kRateUnit);
  std::uint32_t max_rate = static_cast<std::uint32_t>(rate);
  p.MaxSampleRate = max_rate > kRateCap ? kRateCap : max_rate;
  p.BaseChannels = 32;
  p.ProfileTen = 10;
  p.ZeroCode = 2048.0f;
  p.FullScaleCode = 4095.0f;
  p.ProfileByte20 = 11;
  p.ProfileWord39 = 128;
  p.ProfileByte41 = 73;
  p.CalReadCode = CMD_READ_CALIBRATION;
  p.ProfileByte43 = 1;
  const ModelRow& row = model_row(p.ModelCode);
  p.ScanChannels = row.scan_channels;
  p.ModelValue = row.model_value;
  return p;
}

}  // namespace quenda
