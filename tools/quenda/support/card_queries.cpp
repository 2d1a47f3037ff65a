#include "support/card_queries.h"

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

ConfigRecord decode_config_record(const std::uint8_t* response) {
  return quenda::decode_config_record(response);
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
