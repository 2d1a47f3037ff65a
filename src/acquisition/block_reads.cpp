// SPDX-License-Identifier: MIT
// QueryBuf, ADResult, ADResultRecent and GetSnapshot: block reads into the caller's buffer,
// converted in place when the last start switched calibration on.
#include <cstdint>

#include "acquisition/block_limits.h"
#include "acquisition/calibrate_block.h"
#include "core/driver_channel.h"
#include "core/library_state.h"
#include "protocol/bytes.h"
#include "protocol/control_codes.h"
#include "quenda.h"

namespace quenda {
namespace {

bool initialized() {
  if (state().Initialized != 0) return true;
  set_error(ERR_NOT_INITIALIZED);
  return false;
}

// The scans that a read of length bytes holds at channels per scan, at most scans. With the
// geometry of one start this is scans itself; it only matters if a start on another thread
// changed the geometry during the read, and keeps the conversion inside what was read.
std::uint16_t scans_within(std::uint32_t length, std::uint16_t scans, std::uint16_t channels) {
  if (channels == 0 || length < kHeaderBytes) return 0;
  const std::uint32_t held = (length - kHeaderBytes) / (2 * std::uint32_t{channels});
  return held < scans ? static_cast<std::uint16_t>(held) : scans;
}

// Reads a block of the last start's geometry with control code, then converts it.
std::uint32_t read_block(std::uint32_t code, void* buffer) {
  const LibraryState& s = state();
  const std::uint32_t length = s.TransferBytes;
  const std::uint16_t scans = s.BlockScans;
  const std::uint16_t channels = s.BlockChannels;
  if (!driver_request(code, nullptr, 0, buffer, length)) return 0;
  CalibrateBlock(buffer, scans_within(length, scans, channels), channels);
  return 1;
}

std::uint16_t query_ready_count() {
  set_error(ERR_NONE);
  if (!initialized()) return 0;
  std::uint8_t count[2] = {};
  if (!driver_request(IOCTL_QUERY_BUFFER, nullptr, 0, count, sizeof count)) return 0;
  return get_u16(count);
}

}  // namespace
}  // namespace quenda

extern "C" {

QUENDA_API std::uint16_t QUENDA_CALL QueryBuf(void) {
  return quenda::query_ready_count();
}

QUENDA_API std::uint32_t QUENDA_CALL ADResult(void* buffer) {
  using namespace quenda;
  set_error(ERR_NONE);
  if (!initialized()) return 0;
  return read_block(IOCTL_READ_BLOCK, buffer);
}

QUENDA_API std::uint32_t QUENDA_CALL ADResultRecent(void* buffer) {
  using namespace quenda;
  set_error(ERR_NONE);
  if (!initialized()) return 0;
  if (query_ready_count() == 0) {
    set_error(ERR_NO_NEW_BLOCK);
    return 0;
  }
  return read_block(IOCTL_READ_RECENT_BLOCK, buffer);
}

QUENDA_API std::uint32_t QUENDA_CALL GetSnapshot(void* buffer, std::uint32_t scans,
                                                 std::uint32_t* tail) {
  using namespace quenda;
  set_error(ERR_NONE);
  if (!initialized()) return 0;
  const std::uint16_t channels = state().BlockChannels;
  std::uint32_t length = 0;
  if (!block_bytes(scans, channels, kHeaderBytes + kTailBytes, length)) {
    set_error(ERR_BLOCK_TOO_LARGE);
    return 0;
  }
  if (!driver_request(IOCTL_READ_SNAPSHOT, nullptr, 0, buffer, length)) return 0;
  CalibrateBlock(buffer, static_cast<std::uint16_t>(scans), channels);
  *tail = get_u32(static_cast<const std::uint8_t*>(buffer) + length - kTailBytes);
  return 1;
}

}  // extern "C"
