// SPDX-License-Identifier: MIT
// RegisterNotify: fills one of the four notification slots.
#include <cstdint>

#include "acquisition/notify_slots.h"
#include "core/library_state.h"
#include "quenda.h"

extern "C" QUENDA_API std::uint32_t QUENDA_CALL RegisterNotify(std::uint32_t slot,
                                                               std::intptr_t window,
                                                               std::uint32_t message,
                                                               std::uintptr_t wParam,
                                                               std::intptr_t lParam) {
  using namespace quenda;
  set_error(ERR_NONE);
  const Handle device = state().DeviceHandle;
  if (device == kNullHandle || device == kInvalidHandle) {
    set_error(ERR_DEVICE_NOT_OPEN);
    return 0;
  }
  if (slot >= kNotifySlotCount) {
    set_error(ERR_BAD_SLOT);
    return 0;
  }
  write_notify_slot(slot, {window, message, wParam, lParam});
  return 1;
}
