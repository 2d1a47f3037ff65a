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

  // Waits until a post is waiting, a stop is requested or timeout_ms have passed.
  void wait(const StopRequest& stop, int timeout_ms);
  // Reads every post waiting; returns how many carried the registered message.
  unsigned drain();

#ifndef _WIN32
  // The end to wait on for posts.
  int read_fd() const;
#endif

 private:
#ifdef _WIN32
  void* window_ = nullptr;  // the HWND
#else
  int fds_[2] = {-1, -1};
#endif
};

}  // namespace quenda_tool

#endif
