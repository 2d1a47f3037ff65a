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
  // Switches the slot off before the sockets close, so that a later post cannot reach a
  // descriptor that has been reused.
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
