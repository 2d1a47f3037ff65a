// SPDX-License-Identifier: MIT
// The notification window on Windows: a message-only window of the thread that creates it.
// The library's notification thread posts kMessage to it with PostMessageA; a wake-up is a
// post of another message number, from any thread. Only the window's own messages are taken
// from the thread's queue.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "quenda_notify.hpp"

namespace quenda::detail {
namespace {

constexpr const char* kClassName = "quenda_notify_window";
constexpr UINT kWakeMessage = NotifyWindow::kMessage + 1;

HWND as_window(std::intptr_t handle) {
  return reinterpret_cast<HWND>(handle);
}

}  // namespace

NotifyWindow::NotifyWindow() : reading_(0) {
  HINSTANCE module = GetModuleHandleA(nullptr);
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hInstance = module;
  window_class.lpszClassName = kClassName;
  RegisterClassA(&window_class);  // fails harmlessly when the class exists already
  HWND window =
      CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  if (window == nullptr) {
    throw std::runtime_error("CreateWindowExA failed: error " + std::to_string(GetLastError()));
  }
  registered_ = reinterpret_cast<std::intptr_t>(window);
}

NotifyWindow::NotifyWindow(NotifyWindow&& other) noexcept
    : registered_(std::exchange(other.registered_, 0)),
      reading_(0),
      timeout_ms_(other.timeout_ms_) {}

// A post of a pass that read the slot before it was switched off goes to a window that no
// longer exists: PostMessageA fails and the library skips it.
NotifyWindow::~NotifyWindow() {
  if (registered_ != 0) DestroyWindow(as_window(registered_));
}

void NotifyWindow::wake() const noexcept {
  PostMessageA(as_window(registered_), kWakeMessage, 0, 0);
}

NotifyWindow::Taken NotifyWindow::wait(std::chrono::milliseconds timeout) {
  const HWND window = as_window(registered_);
  auto take = [window] {
    Taken taken;
    MSG message;
    while (PeekMessageA(&message, window, 0, 0, PM_REMOVE)) {
      if (message.message == kMessage) {
        ++taken.posts;
      } else if (message.message == kWakeMessage) {
        taken.woken = true;
      } else {
        DispatchMessageA(&message);
      }
    }
    return taken;
  };
  Taken taken = take();
  if (taken.posts > 0 || taken.woken) return taken;
  // A message that comes after the look above counts as new for the wait.
  const DWORD limit = timeout.count() <= 0 ? 0 : static_cast<DWORD>(timeout.count());
  MsgWaitForMultipleObjects(0, nullptr, FALSE, limit, QS_POSTMESSAGE);
  return take();
}

}  // namespace quenda::detail
