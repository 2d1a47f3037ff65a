// SPDX-License-Identifier: MIT
#include "support/text_encoding.h"

#include "quenda.hpp"

namespace quenda_tool {

std::optional<std::string> gbk_to_utf8(std::string_view gbk) {
  return quenda::gbk_to_utf8(gbk);
}

}  // namespace quenda_tool
