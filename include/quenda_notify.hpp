// SPDX-License-Identifier: MIT
// The notification window of the C++ API (quenda.hpp), one per acquisition: what
// RegisterNotify names, and a wait for the library's posts to it that another thread or a
// signal handler can end early (wake). Nothing of it is shown to the API's callers; it is
// built out of line in the quenda_cpp library, so that this header brings in no system
// header.
//
// Linux: a Unix-domain datagram socket pair; one end is registered, the other is read.
// Windows: a message-only window of the thread that creates it; the posts arrive in that
// thread's message queue, so the thread that made the window is the one that waits on it.
#ifndef QUENDA_NOTIFY_HPP
#define QUENDA_NOTIFY_HPP

#include <chrono>
#include <cstdint>
#include <utility>

namespace quenda::detail {

class NotifyWindow {
 public:
  // A user message number: posts carry it, and nothing else of the library's sends it.
  static constexpr std::uint32_t kMessage = 0x0401 + 0x3816;

  // What one wait took.
  struct Taken {
    unsigned posts = 0;  // posts of kMessage
    bool woken = false;  // wake() was called
  };

  // Throws std::runtime_error when the system gives no socket pair or window.
  NotifyWindow();
  ~NotifyWindow();
  NotifyWindow(NotifyWindow&& other) noexcept;
  // Takes other's window; the one held before is closed (its owner has switched its slot
  // off first).
  NotifyWindow& operator=(NotifyWindow&& other) noexcept {
    NotifyWindow taken(std::move(other));
    std::swap(registered_, taken.registered_);
    std::swap(reading_, taken.reading_);
    std::swap(timeout_ms_, taken.timeout_ms_);
    return *this;
  }
  NotifyWindow(const NotifyWindow&) = delete;
  NotifyWindow& operator=(const NotifyWindow&) = delete;

  // The value to hand to RegisterNotify as the window.
  std::intptr_t handle() const noexcept { return registered_; }

  // Waits until a post or a wake-up arrives or timeout has passed, then takes every post
  // and wake-up waiting (Linux: one system call for up to a batch of them).
  Taken wait(std::chrono::milliseconds timeout);

  // Ends the wait under way, or the next one, at once. Safe to call from any thread and,
  // on Linux, from a signal handler (it sends one byte, and a full socket drops it: the
  // waiter's own time-out still ends its wait).
  void wake() const noexcept;

 private:
  std::intptr_t registered_;  // the socket end or window that the library posts to
  std::intptr_t reading_;     // the socket end that is read (Windows: unused)
  int timeout_ms_ = -1;       // the receive time-out set on the reading end; -1: none yet
};

}  // namespace quenda::detail

#endif
