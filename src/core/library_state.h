// SPDX-License-Identifier: MIT
// LibraryState: the one process-wide record of the library, filled at load and used by every
// exported function and by the notification thread. The library takes no lock; the fields
// shared with the notification thread or a conversion on another thread are atomics that
// are only loaded and stored whole (no read-modify-write, no ordering relied on).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "protocol/layouts.h"

namespace quenda {

using platform::Handle;
using platform::kInvalidHandle;
using platform::kNullHandle;

// The card description fixed at load from the card information block.
struct CardProfile {
  std::int16_t ModelCode = 0;
  std::uint32_t MaxSampleRate = 0;
  std::int32_t BaseChannels = 0;
  std::int32_t ScanChannels = 0;
  std::int32_t ModelValue = 0;
  std::int32_t ProfileTen = 0;
  float ZeroCode = 0.0f;
  float FullScaleCode = 0.0f;
  std::uint16_t ProfileByte20 = 0;
  std::uint8_t ProfileBytes21[6] = {};
  std::uint16_t ProfileWord39 = 0;
  std::uint16_t ProfileByte41 = 0;
  std::uint16_t CalReadCode = 0;
  std::uint16_t ProfileByte43 = 0;
};

// One notification target. Each field is one atomic store or load.
struct NotifyEntry {
  std::atomic<std::intptr_t> Window{0};
  std::atomic<std::uint32_t> Message{0};
  std::atomic<std::uintptr_t> WParam{0};
  std::atomic<std::intptr_t> LParam{0};
};

// One notification slot, replaced as a whole. Written by RegisterNotify on an application
// thread, read by the notification thread in each pass (src/acquisition/notify_slots.*):
// the writer fills the copy that is not published while Sequence is odd, then publishes it
// with the next even value; a reader takes copy (Sequence >> 1) & 1 and re-reads Sequence.
struct NotifySlot {
  std::atomic<std::uint32_t> Sequence{0};
  NotifyEntry Copies[2];
};

inline constexpr std::size_t kBlockSize = layout::kCommandBlockSize;  // command and response blocks
inline constexpr std::size_t kCardInfoSize = layout::kCardInfoSize;   // card information block
inline constexpr std::size_t kNotifySlotCount = 4;

struct LibraryState {
  // Written by the load and by Initial (reopen when never opened); read by every request.
  Handle DeviceHandle = kNullHandle;
  // Written by the load, closed by the unload; read by the starts and the notification thread.
  std::atomic<Handle> ReadyEvent{kNullHandle};
  // Written by nearly every call. Atomic so that overlapping calls may mix codes but never
  // tear one; relaxed loads and stores only.
  std::atomic<std::int32_t> LastError{0};
  std::uint32_t Initialized = 0;
  std::uint8_t CardInfo[kCardInfoSize] = {};
  CardProfile Profile;
  std::uint16_t CalOffset = 0;
  std::uint16_t CalGain = 0;
  std::uint8_t CommandBlock[kBlockSize] = {};
  std::uint8_t ResponseBlock[kBlockSize] = {};
  // Block geometry of the last start: written by the starts, read by the block reads.
  std::uint32_t TransferBytes = 0;
  std::uint16_t BlockScans = 0;
  std::uint16_t BlockChannels = 0;
  // Written by the starts and StopIntr, re-read before every channel by a conversion that may
  // run on another thread.
  std::atomic<std::uint8_t> CalibrateEnabled{0};
  // Written by the starts and StopIntr; read by the notification thread before its first
  // wait and after every pass.
  std::atomic<std::uint32_t> NotifyRunning{0};
  NotifySlot NotifySlots[kNotifySlotCount];
};

// The single instance.
LibraryState& state();

// Puts every field back to its value before the load. Only the load calls it, so that a
// library loaded again in the same process (tests do) starts from scratch.
void reset_state();

inline void set_error(std::int32_t code) {
  state().LastError.store(code, std::memory_order_relaxed);
}
inline std::int32_t last_error() {
  return state().LastError.load(std::memory_order_relaxed);
}

// The device path of the card's driver.
inline constexpr const char* kDevicePath = layout::kDevicePath;

}  // namespace quenda
