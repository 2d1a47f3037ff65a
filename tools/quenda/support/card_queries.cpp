#include "support/card_queries.h"

#include "quenda.h"
#include "support/error_codes.h"

namespace quenda_tool {
void initialise_card() {
  if (!Initial(QUENDA_INITIAL_P1, QUENDA_INITIAL_P2, QUENDA_INITIAL_P3, QUENDA_INITIAL_P4)) {
    throw_last_error("Initial");
  }
}

ConfigInfoValues read_config_info() {
  return quenda::read_card_info();
}

ConfigRecord decode_config_record(const std::uint8_t* response) {
  return quenda::decode_config_record(response);
}

ConfigRecord read_config_record() {
  return quenda::read_config_record();
}

std::string read_property_text_gbk() {
  return quenda::read_property_text_gbk();
}

CalibrationWords read_calibration_words() {
  return quenda::read_calibration_words();
}

bool calibration_word_in_range(std::uint16_t word) {
  return word >= 256 && word <= 3840;
}

}  // namespace quenda_tool
