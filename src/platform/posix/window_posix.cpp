// SPDX-License-Identifier: MIT
// A "window" on POSIX is a Unix-domain datagram socket descriptor. A post is one
// non-blocking send of the fixed notification record; a full socket, a closed descriptor or
// one that is not a socket is a window that does not exist, and the post fails.
#include <sys/socket.h>

#include <climits>

#include "platform/platform.h"
#include "quenda.h"

namespace quenda::platform {

bool window_post(std::intptr_t window, std::uint32_t message, std::uintptr_t w_param,
                 std::intptr_t l_param) {
  if (window < 0 || window > INT_MAX) return false;
  quenda_notify_record record{};
  record.message = message;
  record.reserved = 0;
  record.wParam = w_param;
  record.lParam = l_param;
  ssize_t sent =
      send(static_cast<int>(window), &record, sizeof record, MSG_DONTWAIT | MSG_NOSIGNAL);
  return sent == static_cast<ssize_t>(sizeof record);
}

}  // namespace quenda::platform
