#include "notify/notify_window.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quenda.h"
#include "reading/stop_request.h"
#include "support/error_codes.h"

namespace quenda_tool {

NotifyWindow::NotifyWindow() {
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds_) != 0) {
    throw ToolFailure(std::string("socketpair: ") + std::strerror(errno));
  }
  if (!RegisterNotify(0, fds_[0], kMessage, kWParam, 0)) {
    std::int32_t code = GetLastADError();
    close(fds_[0]);
    close(fds_[1]);
    throw CallFailed("RegisterNotify", code);
  }
}

NotifyWindow::~NotifyWindow() {
  RegisterNotify(0, 0, 0, 0, 0);
  close(fds_[1]);
}

int NotifyWindow::read_fd() const {
  return fds_[1];
}

void NotifyWindow::wait(const StopRequest& stop, int timeout_ms) {
  pollfd waits[2] = {{read_fd(), POLLIN, 0}, {stop.wake_fd(), POLLIN, 0}};
  poll(waits, 2, timeout_ms);
}

unsigned NotifyWindow::drain() {
  unsigned messages = 0;
  for (;;) {
    quenda_notify_record record{};
    ssize_t got = recv(fds_[1], &record, sizeof record, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return messages;
    if (got == static_cast<ssize_t>(sizeof record) && record.message == kMessage &&
        record.wParam == kWParam) {
      ++messages;
    }
  }
}

}  // namespace quenda_tool
