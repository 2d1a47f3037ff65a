// Small text helpers shared by the subcommands.
#ifndef QUENDA_TOOL_FORMAT_H
#define QUENDA_TOOL_FORMAT_H

#include <cstdint>
#include <string>

namespace quenda_tool {

// A frequency or time with up to ten significant digits and no trailing noise.
std::string format_number(double value);

// "0x1A" style, upper-case hex digits.
std::string format_hex(std::uint32_t value);

// "1 channel", "4 channels".
std::string count_of(std::uint64_t count, const char* noun);

// printf-style formatting into a std::string.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quenda_tool

#endif
