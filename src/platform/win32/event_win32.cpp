// SPDX-License-Identifier: MIT
// ReadyEvent as a Win32 event: unnamed, auto-reset, created not signalled. The driver knows
// it by its handle value.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/native_handle.h"

namespace quenda::platform {

using win32::from_native;
using win32::native;

Handle event_create() {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  return event != nullptr ? from_native(event) : kNullHandle;
}

bool event_set(Handle event) {
  return SetEvent(native(event)) != 0;
}

bool event_wait(Handle event) {
  return WaitForSingleObject(native(event), INFINITE) == WAIT_OBJECT_0;
}

void event_close(Handle event) {
  if (event != kNullHandle) CloseHandle(native(event));
}

// Handles of a 32-bit process are 32-bit values.
std::uint32_t event_driver_id(Handle event) {
  return static_cast<std::uint32_t>(event);
}

Handle event_from_driver_id(std::uint32_t id) {
  DWORD flags = 0;
  if (id == 0 || GetHandleInformation(native(id), &flags) == 0) return kNullHandle;
  return id;
}

}  // namespace quenda::platform
