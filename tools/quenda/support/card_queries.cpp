#include "support/card_queries.h"

#include <algorithm>
#include <vector>

#include "quenda.h"
#include "support/error_codes.h"
#include "support/le_bytes.h"

namespace quenda_tool {
namespace {

constexpr int kBlockSize = 100;
constexpr std::uint8_t kReadCalibration = 74;

}  // namespace

ConfigInfoValues read_config_info() {
  char name[16] = {};
  ConfigInfoValues v;
  ConfigInfo(name, &v.scan_channels, &v.model_value, &v.max_sample_rate, &v.profile_ten,
             &v.zero_code, &v.full_scale_code, &v.reserved);
  name[sizeof name - 1] = '\0';
  v.name = name;
  return v;
}

ConfigRecord decode_config_record(const std::uint8_t* r) {
  ConfigRecord c;
  std::copy(r, r + CONFIG_RECORD_SIZE, c.bytes.begin());
  c.base_channels = le16(r + CONFIG_BASE_CHANNELS);
  c.scan_channels = le16(r + CONFIG_SCAN_CHANNELS);
  c.model_value = le16(r + CONFIG_MODEL_VALUE);
  c.max_sample_rate = le32(r + CONFIG_MAX_SAMPLE_RATE);
  c.profile_ten = le16(r + CONFIG_PROFILE_TEN);
  c.zero_code = static_cast<std::int32_t>(le32(r + CONFIG_ZERO_CODE));
  c.full_scale_code = static_cast<std::int32_t>(le32(r + CONFIG_FULL_SCALE_CODE));
  c.profile_byte20 = r[CONFIG_PROFILE_BYTE20];
  std::copy(r + CONFIG_PROFILE_BYTES21, r + CONFIG_PROFILE_BYTES21 + 6, c.profile_bytes21.begin());
  c.fixed_ten = r[CONFIG_FIXED_TEN];
  c.fixed_1000 = le16(r + CONFIG_FIXED_1000);
  c.fixed_zero30 = r[CONFIG_FIXED_ZERO30];
  c.scan_channels_again = le16(r + CONFIG_SCAN_CHANNELS_2);
  c.fixed_2000 = le16(r + CONFIG_FIXED_2000);
  c.fixed_zero35 = le32(r + CONFIG_FIXED_ZERO35);
  c.profile_word39 = le16(r + CONFIG_PROFILE_WORD39);
  c.profile_byte41 = r[CONFIG_PROFILE_BYTE41];
  c.cal_read_code = r[CONFIG_CAL_READ_CODE];
  c.profile_byte43 = r[CONFIG_PROFILE_BYTE43];
  return c;
}

ConfigRecord read_config_record() {
  std::uint8_t command[kBlockSize] = {CMD_CONFIG_RECORD};
  std::uint8_t response[kBlockSize] = {};
  if (!IOCtl(kBlockSize, command, kBlockSize, response)) throw_last_error("IOCtl(0x80)");
  return decode_config_record(response);
}

std::string read_property_text_gbk() {
  std::vector<char> text(GetADPropStrSize() + 1, '\0');
  GetADPropString(text.data());
  return std::string(text.data(), text.size() - 1);
}

CalibrationWords read_calibration_words() {
  std::uint8_t command[kBlockSize] = {kReadCalibration, 0, 0, 1};
  std::uint8_t response[kBlockSize] = {};
  if (!IOCtl(kBlockSize, command, kBlockSize, response)) throw_last_error("IOCtl(74)");
  return CalibrationWords{le16(response), le16(response + 2)};
}

bool calibration_word_in_range(std::uint16_t word) {
  return word >= 256 && word <= 3840;
}

}  // namespace quenda_tool
