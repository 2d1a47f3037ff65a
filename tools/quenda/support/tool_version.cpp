// SPDX-License-Identifier: MIT
#include "support/tool_version.h"

namespace quenda_tool {

std::string tool_version_text() {
  return std::string("quenda ") + QUENDA_TOOL_VERSION;
}

}  // namespace quenda_tool
