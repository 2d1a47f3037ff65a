// SPDX-License-Identifier: MIT
#include "support/error_codes.h"

#include "quenda.h"

namespace quenda_tool {

void throw_last_error(std::string_view call) {
  throw CallFailed(call, GetLastADError());
}

}  // namespace quenda_tool
