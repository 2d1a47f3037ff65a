// SPDX-License-Identifier: MIT
#include "lifecycle/lifecycle.h"

#include <cstring>

#include "acquisition/notification_lifecycle.h"
#include "command/command_exchange.h"
#include "core/card_profile.h"
#include "core/library_state.h"
#include "protocol/control_codes.h"
#include "quenda.h"
#include "transport/transport.h"

namespace quenda {

void library_load() {
  reset_state();
  LibraryState& s = state();
  // The transport is chosen once per load: Initial's later open goes the same way.
  transport::choose_from_environment();
  s.DeviceHandle = transport::device_open(kDevicePath);
  s.ReadyEvent.store(platform::event_create());
  s.CommandBlock[0] = CMD_READ_CARD_INFO;
  s.CommandBlock[1] = kCardInfoSize;
  s.CommandBlock[2] = 0;
  s.CommandBlock[3] = 0;
  if (exchange_command_block()) std::memcpy(s.CardInfo, s.ResponseBlock, kCardInfoSize);
  s.Profile = profile_from_card_info(s.CardInfo);
}

namespace {
bool g_forked_child = false;
}

void library_forked_child() {
  g_forked_child = true;
  LibraryState& s = state();
  s.DeviceHandle = kInvalidHandle;
  s.Initialized = 0;
}

bool library_in_forked_child() {
  return g_forked_child;
}

void library_unload(bool process_exit) {
  if (g_forked_child) return;  // the parent's threads and card: see library_forked_child
  LibraryState& s = state();
  StopIntr();
  end_notification_threads(process_exit);
  Handle event = s.ReadyEvent.load();
  if (event != kNullHandle) {
    platform::event_close(event);
    s.ReadyEvent.store(kNullHandle);
  }
  if (s.DeviceHandle != kNullHandle && s.DeviceHandle != kInvalidHandle) {
    transport::device_close(s.DeviceHandle);
  }
  // A call that still comes (another thread at process exit) finds the card out of reach
  // for good: Initial does not open the device again, and nothing counts as initialised.
  s.DeviceHandle = kInvalidHandle;
  s.Initialized = 0;
}

}  // namespace quenda
