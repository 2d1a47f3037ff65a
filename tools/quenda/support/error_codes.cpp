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

CallFailed::CallFailed(std::string_view call, std::int32_t code)
    : std::runtime_error(std::string(call) + " failed: error " + describe_error_code(code)),
      code_(code) {}

void throw_last_error(std::string_view call) {
  throw CallFailed(call, GetLastADError());
}

}  // namespace quenda_tool
