// The tool's notification "window": a Unix-domain datagram socket pair whose one end is
// registered with RegisterNotify; the library posts a record to it on each ready wake-up.
#ifndef QUENDA_TOOL_NOTIFY_WINDOW_H
#define QUENDA_TOOL_NOTIFY_WINDOW_H

#include <cstdint>

namespace quenda_tool {

class NotifyWindow {
 public:
  static constexpr std::uint32_t kMessage = 0x0401;  // a user message number
  static constexpr std::uintptr_t kWParam = 0x3816;

  // Creates the pair and registers it in notification slot 0; throws on failure.
  NotifyWindow();
  // Switches the slot off and closes the reading end. The registered end stays open until
  // the process ends: the library's notification thread may be in a pass that read the slot
  // before it was switched off, and its post must not meet a closed (or reused) descriptor.
  // Such a late post fails, its peer being closed.
  ~NotifyWindow();
  NotifyWindow(const NotifyWindow&) = delete;
  NotifyWindow& operator=(const NotifyWindow&) = delete;

  // Waits up to timeout_ms for a post, then takes every post queued, all in one system
  // call when fewer than a batch are waiting. Returns how many carried the registered
  // message: 0 when the time ran out, or when something else woke the wait (wake_fd()).
  unsigned wait(int timeout_ms);
  // A descriptor whose one-byte send wakes a wait at once: a signal handler may use it.
  int wake_fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  int timeout_ms_ = -1;  // the receive time-out set on the reading end; -1: none yet
};

}  // namespace quenda_tool

#endif
