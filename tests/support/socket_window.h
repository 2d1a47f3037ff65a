// SPDX-License-Identifier: MIT
// A notification "window" for the library's tests, unit and end-to-end: a Unix-domain
// datagram socket pair. The library posts to window(); the test reads the records from the
// other end.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "quenda.h"

namespace quenda::test {

using Record = quenda_notify_record;

class Window {
 public:
  Window() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds_), 0); }
  ~Window() {
    close_posting_end();
    if (fds_[1] >= 0) close(fds_[1]);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  std::intptr_t window() const { return fds_[0]; }

  // Closes the end that window() names, as an application closes its socket; the records
  // already queued stay readable.
  void close_posting_end() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }

  // Waits until a record is queued, at most timeout_ms (by default a generous bound against
  // a hang); false when none came.
  bool wait_readable(int timeout_ms = kGenerousMs) {
    pollfd p{fds_[1], POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1;
  }
  // The next record, waiting at most timeout_ms; false when none came.
  bool receive(Record& record, int timeout_ms = kGenerousMs) {
    return wait_readable(timeout_ms) && take(record);
  }
  // The messages of the next n records.
  std::vector<std::uint32_t> receive_messages(int n) {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < n; ++i) {
      Record r{};
      if (!receive(r)) break;
      out.push_back(r.message);
    }
    return out;
  }
  // The next record if one is queued already, without waiting.
  bool take(Record& record) {
    return recv(fds_[1], &record, sizeof record, MSG_DONTWAIT) ==
           static_cast<ssize_t>(sizeof record);
  }
  // The messages of every record already queued, taken without waiting.
  std::vector<std::uint32_t> queued_messages() {
    std::vector<std::uint32_t> out;
    for (Record r{}; take(r);) out.push_back(r.message);
    return out;
  }
  // Everything already queued, without waiting.
  int drain() { return static_cast<int>(queued_messages().size()); }
  // Fills the socket until a post would fail.
  void fill() {
    Record r{};
    while (send(fds_[0], &r, sizeof r, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof r)) {
    }
  }

 private:
  static constexpr int kGenerousMs = 20000;
  int fds_[2] = {-1, -1};
};

// Waits until condition holds, at most a generous bound; false when it never did.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace quenda::test
