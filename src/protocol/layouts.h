// SPDX-License-Identifier: MIT
// The byte layouts that the library and the card's driver exchange: sizes and field offsets,
// all little-endian (pack and unpack with bytes.h). Both sides take them from here; this
// header includes nothing else of ours and no OS header, so a kernel-mode driver can use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenda::layout {

// The driver's device path.
inline constexpr const char kDevicePath[] = "\\\\.\\QM3816";

// IOCTL_COMMAND: a command block in, a response block out; byte 0 is the command code.
inline constexpr std::size_t kCommandBlockSize = 100;
// The answer of CMD_READ_CARD_INFO.
inline constexpr std::size_t kCardInfoSize = 64;

// IOCTL_CARD_INIT: the InitRequest.
namespace init_request {
inline constexpr std::size_t kSize = 16;
inline constexpr std::size_t kP2 = 0;   // u16
inline constexpr std::size_t kP1 = 2;   // u16
inline constexpr std::size_t kP3 = 4;   // u32
inline constexpr std::size_t kP4 = 12;  // u16
}  // namespace init_request

// IOCTL_START_ACQUISITION: the StartRequest.
namespace start_request {
inline constexpr std::size_t kSize = 32;
inline constexpr std::size_t kScans = 0;      // u32
inline constexpr std::size_t kRate = 4;       // u32
inline constexpr std::size_t kP6 = 8;         // u32
inline constexpr std::size_t kP8 = 12;        // u32
inline constexpr std::size_t kEventId = 16;   // u32
inline constexpr std::size_t kAmpGain = 20;   // u16
inline constexpr std::size_t kP1 = 22;        // u16
inline constexpr std::size_t kP3 = 24;        // u16
inline constexpr std::size_t kChannels = 26;  // u16
inline constexpr std::size_t kSnapshot = 28;  // u16
}  // namespace start_request

// IOCTL_PORT_IN_*: the port in bytes 0-1. IOCTL_PORT_OUT_*: the PortWriteRequest, the port
// in bytes 0-1 and the value's low 8, 16 or 32 bits from byte 4 on.
namespace port_request {
inline constexpr std::size_t kReadSize = 2;
inline constexpr std::size_t kWriteSize = 8;
inline constexpr std::size_t kPort = 0;   // u16
inline constexpr std::size_t kValue = 4;  // 1, 2 or 4 bytes
}  // namespace port_request

// A DataBlock: the header word (the block's sequence number mod 65536), then the samples
// scan after scan; a snapshot block ends with a 32-bit tail.
inline constexpr std::uint32_t kBlockHeaderBytes = 2;
inline constexpr std::uint32_t kSnapshotTailBytes = 4;

// IOCTL_QUERY_BUFFER answers a u16, IOCTL_GET_LAST_ERROR a u32, IOCTL_CARD_FREQUENCY a
// 32-bit float.
inline constexpr std::size_t kReadyCountSize = 2;
inline constexpr std::size_t kErrorCodeSize = 4;
inline constexpr std::size_t kCardFrequencySize = 4;

}  // namespace quenda::layout
