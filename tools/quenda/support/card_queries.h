// SPDX-License-Identifier: MIT
// The card's identity and fixed configuration as the library reports them: ConfigInfo, the
// configuration record answered through IOCtl, the property text and the calibration words.
// The readers are the C++ API's (quenda.hpp); their failures are quenda::Error (CallFailed).
#ifndef QUENDA_TOOL_CARD_QUERIES_H
#define QUENDA_TOOL_CARD_QUERIES_H

#include <cstdint>
#include <string>

#include "quenda.hpp"

namespace quenda_tool {

using ConfigInfoValues = quenda::CardInfo;
// The decoded 44-byte configuration record.
using ConfigRecord = quenda::ConfigRecord;
using CalibrationWords = quenda::CalibrationWords;

// Initial with the values that quenda.h names (QUENDA_INITIAL_*); throws CallFailed. The
// card it returns starts acquisitions.
quenda::Card initialise_card();

ConfigInfoValues read_config_info();

// The tool's start: scans per block, channels and rate as asked, calibrated unless raw, the
// driver's values that quenda.h names, notification slot 0.
quenda::AcquisitionSettings acquisition_settings(unsigned scans, unsigned channels, int rate,
                                                 bool raw);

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
