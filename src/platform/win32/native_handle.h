// SPDX-License-Identifier: MIT
// The library keeps OS handles as platform::Handle; Win32 calls take HANDLE. Both are the
// same pointer-sized value (INVALID_HANDLE_VALUE is kInvalidHandle).
#pragma once

#include <windows.h>

#include "platform/platform.h"

namespace quenda::platform::win32 {

inline HANDLE native(Handle handle) {
  return reinterpret_cast<HANDLE>(handle);
}
inline Handle from_native(HANDLE handle) {
  return reinterpret_cast<Handle>(handle);
}

}  // namespace quenda::platform::win32
