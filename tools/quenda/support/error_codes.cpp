#include "support/error_codes.h"

#include <array>
#include <cstdio>

#include "quenda.h"

namespace quenda_tool {
namespace {

// The library's codes (quenda.h). Codes of the simulated card's driver follow them.
constexpr std::array kErrorCodes{
    ErrorCodeInfo{ERR_NONE, "ERR_NONE", "no error"},
    ErrorCodeInfo{ERR_DEVICE_NOT_OPEN, "ERR_DEVICE_NOT_OPEN",
                  "the card's device \\\\.\\QM3816 could not be opened (no card, or no driver)"},
    ErrorCodeInfo{ERR_NOT_INITIALIZED, "ERR_NOT_INITIALIZED", "Initial has not succeeded"},
    ErrorCodeInfo{ERR_BAD_P1, "ERR_BAD_P1", "the start's p1 argument is 0"},
    ErrorCodeInfo{ERR_TOO_FEW_SCANS, "ERR_TOO_FEW_SCANS", "fewer than 5 scans per block"},
    ErrorCodeInfo{ERR_NO_CHANNELS, "ERR_NO_CHANNELS", "no channels"},
    ErrorCodeInfo{ERR_BAD_SLOT, "ERR_BAD_SLOT", "notification slot above 3"},
    ErrorCodeInfo{ERR_RATE_TOO_LOW, "ERR_RATE_TOO_LOW", "rate below -100000"},
    ErrorCodeInfo{ERR_RATE_TOO_HIGH, "ERR_RATE_TOO_HIGH", "rate above 100000"},
    ErrorCodeInfo{ERR_NO_NEW_BLOCK, "ERR_NO_NEW_BLOCK", "no block is ready"},
    ErrorCodeInfo{ERR_COUNT_TOO_LARGE, "ERR_COUNT_TOO_LARGE",
                  "more elements asked than one response holds"},
    ErrorCodeInfo{ERR_BLOCK_TOO_LARGE, "ERR_BLOCK_TOO_LARGE",
                  "more than 65535 scans, or a block too large for 32-bit sizes"},
    // The simulated card's driver codes (docs/simulated-card.md).
    ErrorCodeInfo{4097, "SIM_ERR_UNKNOWN_CONTROL_CODE", "the driver does not know the request"},
    ErrorCodeInfo{4098, "SIM_ERR_UNKNOWN_COMMAND", "the firmware does not know the command"},
    ErrorCodeInfo{4099, "SIM_ERR_INPUT_TOO_SHORT", "the request's input is too short"},
    ErrorCodeInfo{4100, "SIM_ERR_OUTPUT_TOO_SMALL", "the output buffer cannot hold the answer"},
    ErrorCodeInfo{4101, "SIM_ERR_BAD_ARGUMENT", "a command argument is out of range"},
    ErrorCodeInfo{4102, "SIM_ERR_NO_BLOCK_READY", "a block was read with none ready"},
    ErrorCodeInfo{4103, "SIM_ERR_BLOCK_TOO_LARGE", "the block is larger than the card handles"},
    ErrorCodeInfo{4104, "SIM_ERR_BAD_GEOMETRY", "a start with 0 scans or 0 channels"},
    ErrorCodeInfo{4105, "SIM_ERR_NO_RESOURCES", "the driver has no memory or thread for it"},
};

}  // namespace

const ErrorCodeInfo* find_error_code(std::int32_t code) {
  for (const ErrorCodeInfo& info : kErrorCodes) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

std::string describe_error_code(std::int32_t code) {
  std::string text = std::to_string(code);
  if (const ErrorCodeInfo* info = find_error_code(code)) {
    text += " (";
    text += info->name;
    text += ": ";
    text += info->meaning;
    text += ")";
  } else {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(code));
    text += " (";
    text += hex;
    text += ": the driver's own code, not one this tool knows)";
  }
  return text;
}

CallFailed::CallFailed(std::string_view call, std::int32_t code)
    : std::runtime_error(std::string(call) + " failed: error " + describe_error_code(code)),
      code_(code) {}

void throw_last_error(std::string_view call) {
  throw CallFailed(call, GetLastADError());
}

}  // namespace quenda_tool
