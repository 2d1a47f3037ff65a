// SPDX-License-Identifier: MIT
// StartIntr, StartSnapshot and StopIntr.
#include <cstdint>

#include "acquisition/block_limits.h"
#include "acquisition/notification_thread.h"
#include "acquisition/start_request.h"
#include "command/calibration.h"
#include "core/driver_channel.h"
#include "core/library_state.h"
#include "protocol/control_codes.h"
#include "quenda.h"

namespace quenda {
namespace {

constexpr std::uint32_t kMinScans = 5;
constexpr std::int32_t kRateMin = -100000;
constexpr std::int32_t kRateMax = 100000;

// The checks in their fixed order; 0 when all pass.
std::int32_t first_failed_check(const StartParameters& p, std::uint32_t& transfer_bytes) {
  const auto channels = static_cast<std::uint16_t>(p.channels);
  if (state().Initialized == 0) return ERR_NOT_INITIALIZED;
  if (static_cast<std::uint16_t>(p.p1) == 0) return ERR_BAD_P1;
  if (p.scans < kMinScans) return ERR_TOO_FEW_SCANS;
  if (channels == 0) return ERR_NO_CHANNELS;
  if (p.rate < kRateMin) return ERR_RATE_TOO_LOW;
  if (p.rate > kRateMax) return ERR_RATE_TOO_HIGH;
  // A snapshot start also makes sure that its read, four bytes longer, still fits.
  std::uint32_t read_bytes = 0;
  const std::uint32_t extra = p.snapshot ? kHeaderBytes + kTailBytes : kHeaderBytes;
  if (!block_bytes(p.scans, channels, extra, read_bytes)) return ERR_BLOCK_TOO_LARGE;
  transfer_bytes = read_bytes - (extra - kHeaderBytes);
  return ERR_NONE;
}

std::uint32_t start(const StartParameters& p) {
  LibraryState& s = state();
  set_error(ERR_NONE);
  read_calibration();
  std::uint32_t transfer_bytes = 0;
  if (std::int32_t code = first_failed_check(p, transfer_bytes); code != ERR_NONE) {
    set_error(code);
    return 0;
  }
  const Handle event = s.ReadyEvent.load();
  const std::uint32_t event_id = event == kNullHandle ? 0 : platform::event_driver_id(event);
  std::uint8_t request[kStartRequestSize];
  encode_start_request(p, s.Profile.ModelCode, event_id, request);
  if (!driver_request(IOCTL_START_ACQUISITION, request, sizeof request, nullptr, 0)) return 0;
  // Only an accepted start replaces the geometry and the calibration switch. A refused one
  // (the acquisition already running carries on) leaves those of the last accepted start:
  // the application sized its buffers from that start's result, and every block read asks
  // the driver for, and converts, no more than that.
  s.TransferBytes = transfer_bytes;
  s.BlockChannels = static_cast<std::uint16_t>(p.channels);
  s.BlockScans = static_cast<std::uint16_t>(p.scans);
  s.CalibrateEnabled.store(static_cast<std::uint16_t>(p.amp_gain) != 0 ? 1 : 0);
  if (p.snapshot) {
    s.NotifyRunning.store(0);
  } else {
    s.NotifyRunning.store(1);
    ensure_notification_thread();
  }
  return transfer_bytes;
}

}  // namespace
}  // namespace quenda

extern "C" {

QUENDA_API std::uint32_t QUENDA_CALL StartIntr(std::uint32_t p1, std::uint32_t scans,
                                               std::uint32_t p3, std::uint32_t channels,
                                               std::int32_t rate, std::uint32_t p6,
                                               std::uint32_t AMPGain) {
  return quenda::start({p1, scans, p3, channels, rate, p6, AMPGain, 0, false});
}

QUENDA_API std::uint32_t QUENDA_CALL StartSnapshot(std::uint32_t p1, std::uint32_t scans,
                                                   std::uint32_t p3, std::uint32_t channels,
                                                   std::int32_t rate, std::uint32_t p6,
                                                   std::uint32_t AMPGain, std::uint32_t p8) {
  return quenda::start({p1, scans, p3, channels, rate, p6, AMPGain, p8, true});
}

QUENDA_API std::uint32_t QUENDA_CALL StopIntr(void) {
  using namespace quenda;
  LibraryState& s = state();
  set_error(ERR_NONE);
  if (s.Initialized == 0) {
    set_error(ERR_NOT_INITIALIZED);
    return 0;
  }
  const bool accepted = driver_request(IOCTL_STOP_ACQUISITION, nullptr, 0, nullptr, 0);
  s.CalibrateEnabled.store(0);
  if (!accepted) return 0;
  s.NotifyRunning.store(0);
  return 1;
}

}  // extern "C"
