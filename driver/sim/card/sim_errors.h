// SPDX-License-Identifier: MIT
// The simulated card's own driver error codes: what it answers to IOCTL_GET_LAST_ERROR after
// it refuses a request. They start at 4097 so that they never coincide with the library's
// own codes (all below 32). docs/simulated-card.md lists them.
#pragma once

#include <cstdint>

namespace quenda::sim {

inline constexpr std::uint32_t SIM_ERR_UNKNOWN_CONTROL_CODE = 4097;
inline constexpr std::uint32_t SIM_ERR_UNKNOWN_COMMAND = 4098;   // firmware command code
inline constexpr std::uint32_t SIM_ERR_INPUT_TOO_SHORT = 4099;   // input shorter than layout
inline constexpr std::uint32_t SIM_ERR_OUTPUT_TOO_SMALL = 4100;  // output cannot hold answer
inline constexpr std::uint32_t SIM_ERR_BAD_ARGUMENT = 4101;      // a command argument out of range
inline constexpr std::uint32_t SIM_ERR_NO_BLOCK_READY = 4102;    // block read with none ready
inline constexpr std::uint32_t SIM_ERR_BLOCK_TOO_LARGE = 4103;   // block above kMaxBlockBytes
inline constexpr std::uint32_t SIM_ERR_BAD_GEOMETRY = 4104;      // start with 0 scans or channels
inline constexpr std::uint32_t SIM_ERR_NO_RESOURCES = 4105;      // memory or thread unavailable

}  // namespace quenda::sim
