// SPDX-License-Identifier: MIT
// The card driver's control codes: CTL_CODE(0x22, function, method, any access).
#pragma once

#include <cstdint>

namespace quenda {

inline constexpr std::uint32_t IOCTL_CARD_INIT = 0x222008;
inline constexpr std::uint32_t IOCTL_QUERY_BUFFER = 0x222010;
inline constexpr std::uint32_t IOCTL_START_ACQUISITION = 0x222014;
inline constexpr std::uint32_t IOCTL_STOP_ACQUISITION = 0x222018;
inline constexpr std::uint32_t IOCTL_READ_BLOCK = 0x22201E;
inline constexpr std::uint32_t IOCTL_READ_RECENT_BLOCK = 0x222022;
inline constexpr std::uint32_t IOCTL_READ_SNAPSHOT = 0x22202A;
inline constexpr std::uint32_t IOCTL_COMMAND = 0x22202C;
inline constexpr std::uint32_t IOCTL_PORT_IN_BYTE = 0x222030;
inline constexpr std::uint32_t IOCTL_PORT_IN_WORD = 0x222034;
inline constexpr std::uint32_t IOCTL_PORT_IN_DWORD = 0x222038;
inline constexpr std::uint32_t IOCTL_PORT_OUT_BYTE = 0x22203C;
inline constexpr std::uint32_t IOCTL_PORT_OUT_WORD = 0x222040;
inline constexpr std::uint32_t IOCTL_PORT_OUT_DWORD = 0x222044;
inline constexpr std::uint32_t IOCTL_GET_LAST_ERROR = 0x222048;
inline constexpr std::uint32_t IOCTL_CARD_FREQUENCY = 0x22204C;

// Firmware command codes (byte 0 of a command block).
inline constexpr std::uint8_t CMD_INIT = 2;
inline constexpr std::uint8_t CMD_READ_AD_BLOCK = 3;
inline constexpr std::uint8_t CMD_SET_PGA = 5;
inline constexpr std::uint8_t CMD_SET_CHANNEL = 6;
inline constexpr std::uint8_t CMD_START_AD = 7;
inline constexpr std::uint8_t CMD_READ_AD_ONE = 8;
inline constexpr std::uint8_t CMD_READ_DI = 9;
inline constexpr std::uint8_t CMD_WRITE_DO = 10;
inline constexpr std::uint8_t CMD_WRITE_DA = 11;
inline constexpr std::uint8_t CMD_COUNTER_OUT = 12;
inline constexpr std::uint8_t CMD_USB_PORT_IN = 60;
inline constexpr std::uint8_t CMD_USB_PORT_OUT = 61;
inline constexpr std::uint8_t CMD_READ_CARD_INFO = 70;
inline constexpr std::uint8_t CMD_READ_CALIBRATION = 74;
inline constexpr std::uint8_t CMD_CONFIG_RECORD_CODE = 0x80;

}  // namespace quenda
