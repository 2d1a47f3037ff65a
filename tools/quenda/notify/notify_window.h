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

  // The end to wait on for posts.
  int read_fd() const { return fds_[1]; }
  // Reads every post waiting; returns how many carried the registered message.
  unsigned drain();

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace quenda_tool

#endif
