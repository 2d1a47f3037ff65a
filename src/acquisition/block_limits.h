// SPDX-License-Identifier: MIT
#include "protocol/layouts.h"
// Limits on block geometry. The conversion counts scans and channel positions in 16 bits and
// the driver's read length is 32 bits, so a block of more than 65535 scans, or whose byte
// size does not fit 32 bits, could not be converted whole and its length would wrap. Such
// starts and snapshot reads are refused with ERR_BLOCK_TOO_LARGE instead, before anything
// is stored or sent; every other geometry is taken as it stands.
#pragma once

#include <cstdint>

namespace quenda {

inline constexpr std::uint32_t kMaxBlockScans = 65535;
inline constexpr std::uint32_t kHeaderBytes = layout::kBlockHeaderBytes;
inline constexpr std::uint32_t kTailBytes = layout::kSnapshotTailBytes;

// 2 x scans x channels + extra bytes, when that fits 32 bits and scans fits 16.
constexpr bool block_bytes(std::uint32_t scans, std::uint16_t channels, std::uint32_t extra,
                           std::uint32_t& bytes) {
  if (scans > kMaxBlockScans) return false;
  const std::uint64_t total = 2 * std::uint64_t{scans} * channels + extra;
  if (total > UINT32_MAX) return false;
  bytes = static_cast<std::uint32_t>(total);
  return true;
}

}  // namespace quenda
