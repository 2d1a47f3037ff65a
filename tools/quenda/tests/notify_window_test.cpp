// The tool's notification window on its own: one wait takes every post queued, counts only
// the registered message, and comes back empty when the time runs out.
#include "notify/notify_window.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdint>

#include "quenda.h"
#include "support/stop_request.h"

namespace quenda_tool_tests {
namespace {

using quenda_tool::NotifyWindow;

bool post(int fd, std::uint32_t message, std::uintptr_t w_param) {
  quenda_notify_record record{};
  record.message = message;
  record.wParam = w_param;
  return send(fd, &record, sizeof record, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof record);
}

TEST(NotifyWindow, OneWaitTakesEveryQueuedPostAndCountsTheRegisteredOnes) {
  quenda_tool::StopRequest stop;
  NotifyWindow window;
  // More than one batch of posts, and records that are not the registered message.
  constexpr unsigned kPosts = 150;
  for (unsigned i = 0; i < kPosts; ++i) {
    ASSERT_TRUE(post(window.wake_fd(), NotifyWindow::kMessage, NotifyWindow::kWParam)) << i;
  }
  ASSERT_TRUE(post(window.wake_fd(), NotifyWindow::kMessage + 1, NotifyWindow::kWParam));
  ASSERT_TRUE(post(window.wake_fd(), NotifyWindow::kMessage, NotifyWindow::kWParam + 1));
  const char wake = 1;
  ASSERT_EQ(send(window.wake_fd(), &wake, 1, MSG_DONTWAIT), 1);
  EXPECT_EQ(window.wait(stop, 60000), kPosts);
  EXPECT_EQ(window.wait(stop, 1), 0u);  // nothing left: the time runs out
  // A lone wake byte ends a wait at once with no message.
  ASSERT_EQ(send(window.wake_fd(), &wake, 1, MSG_DONTWAIT), 1);
  EXPECT_EQ(window.wait(stop, 60000), 0u);
}

}  // namespace
}  // namespace quenda_tool_tests
