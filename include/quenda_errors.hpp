// SPDX-License-Identifier: MIT
// The one table of QUENDA's error codes: every code that GetLastADError can report and that
// QUENDA knows, with its symbolic name and its meaning in words. The library's own codes are
// the ERR_* of quenda.h; the simulated card's driver answers codes from 4097 on. Any other
// code is the card driver's own.
//
// The C++ API's errors, the command-line tool's messages, the README's table and the Python
// package's table all come from (or are tested against) this table.
#ifndef QUENDA_ERRORS_HPP
#define QUENDA_ERRORS_HPP

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "quenda.h"

namespace quenda {

struct ErrorCode {
  std::int32_t code;
  std::string_view name;
  std::string_view meaning;
};

// The simulated card's driver codes, answered by IOCTL_GET_LAST_ERROR after a refusal.
inline constexpr std::int32_t SIM_ERR_UNKNOWN_CONTROL_CODE = 4097;
inline constexpr std::int32_t SIM_ERR_UNKNOWN_COMMAND = 4098;
inline constexpr std::int32_t SIM_ERR_INPUT_TOO_SHORT = 4099;
inline constexpr std::int32_t SIM_ERR_OUTPUT_TOO_SMALL = 4100;
inline constexpr std::int32_t SIM_ERR_BAD_ARGUMENT = 4101;
inline constexpr std::int32_t SIM_ERR_NO_BLOCK_READY = 4102;
inline constexpr std::int32_t SIM_ERR_BLOCK_TOO_LARGE = 4103;
inline constexpr std::int32_t SIM_ERR_BAD_GEOMETRY = 4104;
inline constexpr std::int32_t SIM_ERR_NO_RESOURCES = 4105;

inline constexpr ErrorCode kErrorCodes[] = {
    {ERR_NONE, "ERR_NONE", "no error"},
    {ERR_DEVICE_NOT_OPEN, "ERR_DEVICE_NOT_OPEN",
     "the card's device could not be opened (no card, or no driver)"},
    {ERR_NOT_INITIALIZED, "ERR_NOT_INITIALIZED", "Initial has not succeeded"},
    {ERR_BAD_P1, "ERR_BAD_P1", "the start's p1 argument is 0"},
    {ERR_TOO_FEW_SCANS, "ERR_TOO_FEW_SCANS", "fewer than 5 scans per block"},
    {ERR_NO_CHANNELS, "ERR_NO_CHANNELS", "no channels"},
    {ERR_BAD_SLOT, "ERR_BAD_SLOT", "notification slot above 3"},
    {ERR_RATE_TOO_LOW, "ERR_RATE_TOO_LOW", "rate below -100000"},
    {ERR_RATE_TOO_HIGH, "ERR_RATE_TOO_HIGH", "rate above 100000"},
    {ERR_NO_NEW_BLOCK, "ERR_NO_NEW_BLOCK", "no block is ready"},
    {ERR_COUNT_TOO_LARGE, "ERR_COUNT_TOO_LARGE", "more elements asked than one response holds"},
    {ERR_BLOCK_TOO_LARGE, "ERR_BLOCK_TOO_LARGE",
     "more than 65535 scans, or a block too large for 32-bit sizes"},
    {SIM_ERR_UNKNOWN_CONTROL_CODE, "SIM_ERR_UNKNOWN_CONTROL_CODE",
     "the driver does not know the request"},
    {SIM_ERR_UNKNOWN_COMMAND, "SIM_ERR_UNKNOWN_COMMAND", "the firmware does not know the command"},
    {SIM_ERR_INPUT_TOO_SHORT, "SIM_ERR_INPUT_TOO_SHORT", "the request's input is too short"},
    {SIM_ERR_OUTPUT_TOO_SMALL, "SIM_ERR_OUTPUT_TOO_SMALL",
     "the output buffer cannot hold the answer"},
    {SIM_ERR_BAD_ARGUMENT, "SIM_ERR_BAD_ARGUMENT", "a command argument is out of range"},
    {SIM_ERR_NO_BLOCK_READY, "SIM_ERR_NO_BLOCK_READY", "a block was read with none ready"},
    {SIM_ERR_BLOCK_TOO_LARGE, "SIM_ERR_BLOCK_TOO_LARGE",
     "the block is larger than the card handles"},
    {SIM_ERR_BAD_GEOMETRY, "SIM_ERR_BAD_GEOMETRY", "a start with 0 scans or 0 channels"},
    {SIM_ERR_NO_RESOURCES, "SIM_ERR_NO_RESOURCES", "the driver has no memory or thread for it"},
};

// What a failed call means when the code it left is ERR_NONE: the driver refused the request
// and its error fetch was refused too, or answered 0.
inline constexpr std::string_view kRefusedWithoutCode =
    "the driver refused the request and gave no error code";

// The meaning given to a code that QUENDA does not know.
inline constexpr std::string_view kDriverCodeMeaning = "a code of the card's driver";

// The entry for code, or nullptr when QUENDA does not know the code (the driver's own).
constexpr const ErrorCode* find_error_code(std::int32_t code) noexcept {
  for (const ErrorCode& entry : kErrorCodes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// "3 (ERR_NOT_INITIALIZED: Initial has not succeeded)"; a code that QUENDA does not know is
// shown in decimal and hex: "12345 (0x3039: a code of the card's driver)".
inline std::string describe_error_code(std::int32_t code) {
  const ErrorCode* entry = find_error_code(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(code));
  return std::to_string(code) + " (" + std::string(entry ? entry->name : hex) + ": " +
         std::string(entry ? entry->meaning : kDriverCodeMeaning) + ")";
}

}  // namespace quenda

#endif
