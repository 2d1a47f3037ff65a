#include "support/error_codes.h"

#include <cstdio>

#include "quenda.h"
#include "quenda_errors.hpp"

namespace quenda_tool {

std::string describe_error_code(std::int32_t code) {
  std::string text = std::to_string(code);
  if (const quenda::ErrorCode* info = quenda::find_error_code(code)) {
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

std::string describe_failure(std::string_view call, std::int32_t code) {
  // A refusal whose code could not be fetched, or was fetched as 0, carries no reason.
  if (code == ERR_NONE) {
    return std::string(call) + " failed: " + std::string(quenda::kRefusedWithoutCode);
  }
  return std::string(call) + " failed: error " + describe_error_code(code);
}

CallFailed::CallFailed(std::string_view call, std::int32_t code)
    : std::runtime_error(describe_failure(call, code)), code_(code) {}

void throw_last_error(std::string_view call) {
  throw CallFailed(call, GetLastADError());
}

}  // namespace quenda_tool
