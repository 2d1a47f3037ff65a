// The card's identity and fixed configuration as the library reports them: ConfigInfo, the
// configuration record answered through IOCtl, the property text and the calibration words.
#ifndef QUENDA_TOOL_CARD_QUERIES_H
#define QUENDA_TOOL_CARD_QUERIES_H

#include <array>
#include <cstdint>
#include <string>

#include "quenda.hpp"

namespace quenda_tool {

struct ConfigInfoValues {
  std::string name;
  std::int32_t scan_channels = 0;
  std::int32_t model_value = 0;
  std::uint32_t max_sample_rate = 0;
  std::int32_t profile_ten = 0;
  float zero_code = 0;
  float full_scale_code = 0;
  std::int32_t reserved = 0;
};

// The decoded 44-byte configuration record.
using ConfigRecord = quenda::ConfigRecord;

struct CalibrationWords {
  std::uint16_t offset = 0;
  std::uint16_t gain = 0;
};

ConfigInfoValues read_config_info();

// Decodes the record from the first 44 bytes of an IOCtl response.
ConfigRecord decode_config_record(const std::uint8_t* response);

// Asks for the record with command 0x80 through IOCtl; throws CallFailed on failure.
ConfigRecord read_config_record();

// The property text, as the library holds it (GBK).
std::string read_property_text_gbk();

// The two calibration words, read with command 74 through IOCtl; throws CallFailed.
CalibrationWords read_calibration_words();

// Whether the library uses a calibration word as read (256..3840) or puts 2048 in its place.
bool calibration_word_in_range(std::uint16_t word);

}  // namespace quenda_tool

#endif
