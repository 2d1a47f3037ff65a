// The notification window on Windows: a message-only window of the reading thread. The
// library's notification thread posts the registered message to it with PostMessageA; the
// thread's message loop takes the messages out. The wait for them is MsgWaitForMultipleObjects
// on the thread's message queue and the stop request's event together, so that Ctrl-C and the
// time-out end a wait as a message does.
#include <windows.h>

#include "notify/notify_window.h"
#include "quenda.h"
#include "support/error_codes.h"
#include "support/stop_request.h"

namespace quenda_tool {
namespace {

constexpr const char* kWindowClass = "quenda_notify_window";

HWND as_window(void* window) {
  return static_cast<HWND>(window);
}

// The window handles no message itself: the loop takes the registered ones out first.
void register_window_class() {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = kWindowClass;
  RegisterClassA(&window_class);  // fails harmlessly when already registered
}

}  // namespace

NotifyWindow::NotifyWindow() {
  register_window_class();
  HWND window = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) {
    throw ToolFailure("cannot create the notification window: error " +
                      std::to_string(GetLastError()));
  }
  if (!RegisterNotify(0, reinterpret_cast<std::intptr_t>(window), kMessage, kWParam, 0)) {
    std::int32_t code = GetLastADError();
    DestroyWindow(window);
    throw CallFailed("RegisterNotify", code);
  }
  window_ = window;
}

// A post of a pass that read the slot before it was switched off goes to a window that no
// longer exists: PostMessageA fails and the library skips it.
NotifyWindow::~NotifyWindow() {
  RegisterNotify(0, 0, 0, 0, 0);
  DestroyWindow(as_window(window_));
}

unsigned NotifyWindow::wait(const StopRequest& stop, int timeout_ms) {
  HANDLE stop_event = stop.wake_event();
  // MWMO_INPUTAVAILABLE: a message that came before the wait ends it too.
  MsgWaitForMultipleObjectsEx(1, &stop_event, static_cast<DWORD>(timeout_ms), QS_ALLPOSTMESSAGE,
                              MWMO_INPUTAVAILABLE);
  return drain();
}

unsigned NotifyWindow::drain() {
  unsigned messages = 0;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.hwnd == as_window(window_) && message.message == kMessage &&
        message.wParam == kWParam) {
      ++messages;
    } else {
      DispatchMessageA(&message);
    }
  }
  return messages;
}

}  // namespace quenda_tool
