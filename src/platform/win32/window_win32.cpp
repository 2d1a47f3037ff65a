// SPDX-License-Identifier: MIT
// Notification messages to application windows. PostMessageA queues the message and returns
// without waiting for the window's thread.
#include <windows.h>

#include "platform/platform.h"

namespace quenda::platform {

bool window_post(std::intptr_t window, std::uint32_t message, std::uintptr_t w_param,
                 std::intptr_t l_param) {
  return PostMessageA(reinterpret_cast<HWND>(window), message, w_param, l_param) != 0;
}

}  // namespace quenda::platform
