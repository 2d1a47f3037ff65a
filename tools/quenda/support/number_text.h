// SPDX-License-Identifier: MIT
// Numbers read from text with std::from_chars: no exception, no locale, and the whole text
// or nothing (a number the type cannot hold, a subnormal one included, never throws).
#ifndef QUENDA_TOOL_NUMBER_TEXT_H
#define QUENDA_TOOL_NUMBER_TEXT_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace quenda_tool {

// A finite decimal number with an optional sign ("+2.5", "-1e-3", "1e-310"); infinities,
// NaN, numbers beyond a double's range and anything else give nothing.
std::optional<double> parse_finite_number(std::string_view text);

// A whole number in decimal, or in hex with 0x, with an optional sign, of magnitude at most
// 2^62; nothing else.
std::optional<std::int64_t> parse_whole_number(std::string_view text);

}  // namespace quenda_tool

#endif
