// SPDX-License-Identifier: MIT
// A message-only window on the calling thread, and its message loop, bounded in time.
#pragma once

#include <windows.h>

class MessageWindow {
 public:
  MessageWindow() {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "quenda_test_window";
    RegisterClassA(&window_class);  // fails harmlessly when already registered
    window_ = CreateWindowExA(0, window_class.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, window_class.hInstance, nullptr);
  }
  ~MessageWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  HWND handle() const { return window_; }
  intptr_t id() const { return reinterpret_cast<intptr_t>(window_); }

  // The next message posted to the window, waiting at most limit_ms. False on time-out.
  bool next(MSG& message, DWORD limit_ms) {
    const DWORD start = GetTickCount();
    for (;;) {
      if (PeekMessageA(&message, window_, 0, 0, PM_REMOVE)) return true;
      const DWORD waited = GetTickCount() - start;
      if (waited >= limit_ms) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, limit_ms - waited, QS_POSTMESSAGE);
    }
  }

 private:
  HWND window_ = nullptr;
};
