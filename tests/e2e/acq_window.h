// A notification "window" for the end-to-end tests: a Unix-domain datagram socket pair. The
// library posts to window(); the test waits for the records on the other end.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "quenda.h"

namespace quenda::e2e {

class NotifyWindow {
 public:
  NotifyWindow() { ok_ = socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds_) == 0; }
  ~NotifyWindow() {
    if (!ok_) return;
    close(fds_[0]);
    close(fds_[1]);
  }
  NotifyWindow(const NotifyWindow&) = delete;
  NotifyWindow& operator=(const NotifyWindow&) = delete;

  bool ok() const { return ok_; }
  std::intptr_t window() const { return fds_[0]; }

  // Waits up to timeout_ms for the next record; false when none came.
  bool receive(quenda_notify_record& record, int timeout_ms = 20000) {
    pollfd p{fds_[1], POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return false;
    return recv(fds_[1], &record, sizeof record, 0) == static_cast<ssize_t>(sizeof record);
  }

  // Records already queued, taken without waiting.
  int drain() {
    int count = 0;
    quenda_notify_record r{};
    while (recv(fds_[1], &r, sizeof r, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof r)) ++count;
    return count;
  }

 private:
  int fds_[2] = {-1, -1};
  bool ok_ = false;
};

}  // namespace quenda::e2e
