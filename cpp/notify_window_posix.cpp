// SPDX-License-Identifier: MIT
// The notification window on Linux: a Unix-domain datagram socket pair. The library posts a
// quenda_notify_record to the registered end; the wait reads the other end. A wake-up is a
// datagram of one byte sent to the registered end.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "quenda.h"
#include "quenda_notify.hpp"

namespace quenda::detail {
namespace {

constexpr std::intptr_t kNone = -1;
constexpr unsigned kBatch = 64;  // datagrams taken by one system call

}  // namespace

NotifyWindow::NotifyWindow() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) != 0) {
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  }
  registered_ = fds[0];
  reading_ = fds[1];
}

NotifyWindow::NotifyWindow(NotifyWindow&& other) noexcept
    : registered_(std::exchange(other.registered_, kNone)),
      reading_(std::exchange(other.reading_, kNone)),
      timeout_ms_(other.timeout_ms_) {}

// The owner switches the slot off first: once RegisterNotify has returned, no pass posts to
// the registered end any more, so its number may be reused.
NotifyWindow::~NotifyWindow() {
  if (reading_ != kNone) ::close(static_cast<int>(reading_));
  if (registered_ != kNone) ::close(static_cast<int>(registered_));
}

void NotifyWindow::wake() const noexcept {
  const char byte = 1;
  [[maybe_unused]] ssize_t sent =
      send(static_cast<int>(registered_), &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
}

NotifyWindow::Taken NotifyWindow::wait(std::chrono::milliseconds timeout) {
  const int fd = static_cast<int>(reading_);
  // The first datagram is waited for with the socket's receive time-out (set again only when
  // it changes); a time-out of 0 would mean no limit, so none is waited for then.
  int flags = MSG_WAITFORONE;
  const long ms = static_cast<long>(timeout.count());
  if (ms <= 0) {
    flags = MSG_DONTWAIT;
  } else if (ms != timeout_ms_) {
    timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
      throw std::runtime_error(std::string("setsockopt: ") + std::strerror(errno));
    }
    timeout_ms_ = static_cast<int>(ms);
  }
  quenda_notify_record records[kBatch];
  mmsghdr headers[kBatch];
  iovec parts[kBatch];
  std::memset(headers, 0, sizeof headers);
  for (unsigned i = 0; i < kBatch; ++i) {
    parts[i] = {&records[i], sizeof records[i]};
    headers[i].msg_hdr.msg_iov = &parts[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  Taken taken;
  // Blocks for the first datagram only (MSG_WAITFORONE), then takes what is queued without
  // waiting; only a full batch asks again, without blocking.
  for (;;) {
    const int got = recvmmsg(fd, headers, kBatch, flags, nullptr);
    if (got <= 0) return taken;  // time-out, interrupted, or nothing more queued
    for (int i = 0; i < got; ++i) {
      if (headers[i].msg_len == 1) {
        taken.woken = true;
      } else if (headers[i].msg_len == sizeof records[i] && records[i].message == kMessage) {
        ++taken.posts;
      }
    }
    if (static_cast<unsigned>(got) < kBatch) return taken;
    flags = MSG_DONTWAIT;
  }
}

}  // namespace quenda::detail
