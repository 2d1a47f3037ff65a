// SPDX-License-Identifier: MIT
// The system's cryptographic random source: getrandom on Linux, BCryptGenRandom on Windows.
#ifndef QUENDA_TOOL_SCOPE_SYSTEM_RANDOM_H
#define QUENDA_TOOL_SCOPE_SYSTEM_RANDOM_H

#include <cstddef>
#include <cstdint>

namespace quenda_tool {

// Fills bytes[0..size); throws ToolFailure when the source cannot be read.
void fill_from_system_random(std::uint8_t* bytes, std::size_t size);

}  // namespace quenda_tool

#endif
