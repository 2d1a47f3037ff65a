// The tool's notification window, registered with RegisterNotify; the library posts to it on
// each ready wake-up. On POSIX a Unix-domain datagram socket pair whose one end is registered
// (notify_window.cpp); on Windows a message-only window of the reading thread, read by its
// message loop (notify_window_win32.cpp).
#ifndef QUENDA_TOOL_NOTIFY_WINDOW_H
#define QUENDA_TOOL_NOTIFY_WINDOW_H

#include <cstdint>

namespace quenda_tool {

class StopRequest;

class NotifyWindow {
 public:
  static constexpr std::uint32_t kMessage = 0x0401;  // a user message number
  static constexpr std::uintptr_t kWParam = 0x3816;

  // Creates the window and registers it in notification slot 0; throws on failure.
  NotifyWindow();
  // Switches the slot off and closes the reading end. The registered end stays open until
  // the process ends: the library's notification thread may be in a pass that read the slot
  // before it was switched off, and its post must not meet a closed (or reused) descriptor.
  // Such a late post fails, its peer being closed.
  ~NotifyWindow();
  NotifyWindow(const NotifyWindow&) = delete;
  NotifyWindow& operator=(const NotifyWindow&) = delete;

  // Waits until a post is waiting, a stop is requested or timeout_ms have passed, then takes
  // every post queued. Returns how many carried the registered message (0 after a time-out
  // or a stop). On POSIX one system call per wake-up takes up to a batch of posts, and a
  // stop signal wakes the wait through the window's own socket.
  unsigned wait(const StopRequest& stop, int timeout_ms);

#ifndef _WIN32
  // The registered end: a datagram sent on it wakes a wait (the stop signal's handler sends
  // one byte).
  int wake_fd() const {
    return fds_[0];
  }
#endif

 private:
#ifdef _WIN32
  unsigned drain();
  void* window_ = nullptr;  // the HWND
#else
  int fds_[2] = {-1, -1};
  int timeout_ms_ = -1;      // the receive time-out set on the reading end; -1: none yet
  bool stop_wakes_ = false;  // the stop request's handler sends to wake_fd()
#endif
};

}  // namespace quenda_tool

#endif
