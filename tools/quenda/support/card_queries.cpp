// SPDX-License-Identifier: MIT
#include "support/card_queries.h"

#include "quenda.h"
#include "support/error_codes.h"

namespace quenda_tool {
quenda::Card initialise_card() {
  return quenda::Card();
}

ConfigInfoValues read_config_info() {
  return quenda::read_card_info();
}

quenda::AcquisitionSettings acquisition_settings(unsigned scans, unsigned channels, int rate,
                                                 bool raw) {
  quenda::AcquisitionSettings settings;
  settings.scans = scans;
  settings.channels = static_cast<std::uint16_t>(channels);
  settings.rate = rate;
  settings.calibrated = !raw;
  return settings;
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
