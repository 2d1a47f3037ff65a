#include "notify/notify_window.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "quenda.h"
#include "support/error_codes.h"
#include "support/stop_request.h"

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
  if (stop_wakes_) StopRequest::also_wake(-1);
  RegisterNotify(0, 0, 0, 0, 0);
  close(fds_[1]);
}

unsigned NotifyWindow::wait(const StopRequest& stop, int timeout_ms) {
  if (!stop_wakes_) {
    StopRequest::also_wake(wake_fd());
    stop_wakes_ = true;
  }
  // A signal that came before the handler knew this socket only set the flag.
  if (stop.requested()) return 0;
  if (timeout_ms != timeout_ms_) {
    timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    if (setsockopt(fds_[1], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
      throw ToolFailure(std::string("setsockopt: ") + std::strerror(errno));
    }
    timeout_ms_ = timeout_ms;
  }
  constexpr unsigned kBatch = 64;
  quenda_notify_record records[kBatch];
  mmsghdr headers[kBatch];
  iovec parts[kBatch];
  unsigned messages = 0;
  // Blocks for the first post only (MSG_WAITFORONE), then takes what is queued without
  // waiting; only a full batch asks again, without blocking.
  std::memset(headers, 0, sizeof headers);
  for (unsigned i = 0; i < kBatch; ++i) {
    parts[i] = {&records[i], sizeof records[i]};
    headers[i].msg_hdr.msg_iov = &parts[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  int flags = MSG_WAITFORONE;
  for (;;) {
    const int got = recvmmsg(fds_[1], headers, kBatch, flags, nullptr);
    if (got <= 0) return messages;  // time-out, interrupted, or nothing more queued
    for (int i = 0; i < got; ++i) {
      if (headers[i].msg_len == sizeof records[i] && records[i].message == kMessage &&
          records[i].wParam == kWParam) {
        ++messages;
      }
    }
    if (static_cast<unsigned>(got) < kBatch) return messages;
    flags = MSG_DONTWAIT;
  }
}

}  // namespace quenda_tool
