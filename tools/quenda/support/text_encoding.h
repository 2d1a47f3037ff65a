// SPDX-License-Identifier: MIT
// Conversion of the card's GBK texts (code page 936) to UTF-8 for the terminal.
#ifndef QUENDA_TOOL_TEXT_ENCODING_H
#define QUENDA_TOOL_TEXT_ENCODING_H

#include <optional>
#include <string>
#include <string_view>

namespace quenda_tool {

// The UTF-8 form of gbk, or nothing when the text is not valid GBK or the system has no
// converter for it.
std::optional<std::string> gbk_to_utf8(std::string_view gbk);

}  // namespace quenda_tool

#endif
