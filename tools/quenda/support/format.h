// SPDX-License-Identifier: MIT
// Small text helpers shared by the subcommands.
#ifndef QUENDA_TOOL_FORMAT_H
#define QUENDA_TOOL_FORMAT_H

#include <chrono>
#include <cstdint>
#include <string>

namespace quenda_tool {

// A frequency or time with up to ten significant digits and no trailing noise.
std::string format_number(double value);

// "0x1A" style, upper-case hex digits.
std::string format_hex(std::uint32_t value);

// "1 channel", "4 channels".
std::string count_of(std::uint64_t count, const char* noun);

// "2026-12-23T21:30:00.123Z": a time in UTC, ISO 8601, to the millisecond.
std::string utc_time_iso8601(std::chrono::system_clock::time_point time);

// printf-style formatting into a std::string.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quenda_tool

#endif
