// The notification window of the C++ API (quenda.hpp), one per acquisition: what
// RegisterNotify names, and a wait for the library's posts to it. Nothing of it is shown to
// the API's callers.
//
// Linux: a Unix-domain datagram socket pair; one end is registered, the other is read.
// Windows: a message-only window of the thread that creates it; the posts arrive in that
// thread's message queue, so the thread that made the window is the one that waits on it.
#ifndef QUENDA_NOTIFY_HPP
#define QUENDA_NOTIFY_HPP

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "quenda.h"

namespace quenda::detail {

class NotifyWindow {
 public:
  // A user message number: posts carry it, and nothing else of the library's sends it.
  static constexpr std::uint32_t kMessage = 0x0401 + 0x3816;

  // Throws std::runtime_error when the system gives no socket pair or window.
  NotifyWindow() { open(); }
  ~NotifyWindow() { close(); }
  NotifyWindow(NotifyWindow&& other) noexcept { take(other); }
  NotifyWindow& operator=(NotifyWindow&& other) noexcept {
    if (this != &other) {
      close();
      take(other);
    }
    return *this;
  }
  NotifyWindow(const NotifyWindow&) = delete;
  NotifyWindow& operator=(const NotifyWindow&) = delete;

  // The value to hand to RegisterNotify as the window.
  std::intptr_t handle() const noexcept { return registered_; }

  // Waits until a post arrives or timeout has passed, then takes every post waiting. True
  // when at least one post came.
  bool wait(std::chrono::milliseconds timeout);

 private:
  void open();
  void close() noexcept;
  void take(NotifyWindow& other) noexcept {
    registered_ = std::exchange(other.registered_, kNone);
    reading_ = std::exchange(other.reading_, kNone);
  }

#if defined(_WIN32)
  static constexpr std::intptr_t kNone = 0;
  static constexpr const char* kClassName = "quenda_notify_window";
#else
  static constexpr std::intptr_t kNone = -1;
#endif
  std::intptr_t registered_ = kNone;  // the socket end or window that the library posts to
  std::intptr_t reading_ = kNone;     // the socket end that is read (Windows: unused)
};

#if defined(_WIN32)

inline void NotifyWindow::open() {
  HINSTANCE module = GetModuleHandleA(nullptr);
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hInstance = module;
  window_class.lpszClassName = kClassName;
  RegisterClassA(&window_class);  // fails harmlessly when the class exists already
  HWND window =
      CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  if (window == nullptr) {
    throw std::runtime_error("CreateWindowExA failed: error " + std::to_string(GetLastError()));
  }
  registered_ = reinterpret_cast<std::intptr_t>(window);
}

inline void NotifyWindow::close() noexcept {
  if (registered_ != kNone) DestroyWindow(reinterpret_cast<HWND>(registered_));
  registered_ = kNone;
}

inline bool NotifyWindow::wait(std::chrono::milliseconds timeout) {
  HWND window = reinterpret_cast<HWND>(registered_);
  auto take_posts = [window] {
    bool came = false;
    MSG message;
    while (PeekMessageA(&message, window, kMessage, kMessage, PM_REMOVE)) came = true;
    return came;
  };
  if (take_posts()) return true;
  DWORD limit = timeout.count() <= 0 ? 0 : static_cast<DWORD>(timeout.count());
  MsgWaitForMultipleObjects(0, nullptr, FALSE, limit, QS_POSTMESSAGE);
  return take_posts();
}

#else

inline void NotifyWindow::open() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) != 0) {
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  }
  registered_ = fds[0];
  reading_ = fds[1];
}

inline void NotifyWindow::close() noexcept {
  if (reading_ != kNone) ::close(static_cast<int>(reading_));
  if (registered_ != kNone) ::close(static_cast<int>(registered_));
  reading_ = kNone;
  registered_ = kNone;
}

inline bool NotifyWindow::wait(std::chrono::milliseconds timeout) {
  const int fd = static_cast<int>(reading_);
  auto take_posts = [fd] {
    bool came = false;
    for (;;) {
      quenda_notify_record record{};
      ssize_t got = recv(fd, &record, sizeof record, MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return came;
      came = came || record.message == kMessage;
    }
  };
  if (take_posts()) return true;
  pollfd waiting{fd, POLLIN, 0};
  int limit = timeout.count() <= 0 ? 0 : static_cast<int>(timeout.count());
  if (poll(&waiting, 1, limit) <= 0) return false;
  return take_posts();
}

#endif

}  // namespace quenda::detail

#endif
