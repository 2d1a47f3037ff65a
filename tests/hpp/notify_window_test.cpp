// SPDX-License-Identifier: MIT
// The C++ API's notification window on its own (Linux): one wait takes every post queued and
// counts only the registered message, a wake-up ends a wait with no post, and a wait comes
// back empty when its time runs out. And the acquisition's wake(), which ends its wait.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "hpp_group.h"
#include "quenda.hpp"

namespace {

using namespace std::chrono_literals;
using quenda::detail::NotifyWindow;
constexpr auto kLong = 10min;  // never reached: a wait that ends only by its time-out hangs

bool post(const NotifyWindow& window, std::uint32_t message) {
  quenda_notify_record record{};
  record.message = message;
  return send(static_cast<int>(window.handle()), &record, sizeof record, MSG_DONTWAIT) ==
         static_cast<ssize_t>(sizeof record);
}

TEST(NotifyWindow, OneWaitTakesEveryQueuedPostAndCountsTheRegisteredOnes) {
  NotifyWindow window;
  // More than one batch of posts, and a record that is not the registered message.
  constexpr unsigned kPosts = 150;
  for (unsigned i = 0; i < kPosts; ++i) ASSERT_TRUE(post(window, NotifyWindow::kMessage)) << i;
  ASSERT_TRUE(post(window, NotifyWindow::kMessage + 1));
  const NotifyWindow::Taken taken = window.wait(kLong);
  EXPECT_EQ(taken.posts, kPosts);
  EXPECT_FALSE(taken.woken);
  // Nothing left: the time runs out, also for a wait of no time at all.
  for (auto timeout : {1ms, 0ms}) {
    const NotifyWindow::Taken none = window.wait(timeout);
    EXPECT_EQ(none.posts, 0u);
    EXPECT_FALSE(none.woken);
  }
}

TEST(NotifyWindow, AWakeUpEndsTheWaitUnderWayOrTheNextOne) {
  NotifyWindow window;
  window.wake();  // before the wait: the next one ends at once
  ASSERT_TRUE(post(window, NotifyWindow::kMessage));
  NotifyWindow::Taken taken = window.wait(kLong);
  EXPECT_TRUE(taken.woken);
  EXPECT_EQ(taken.posts, 1u);
  // From another thread, while the wait is under way (or just before it begins).
  std::thread waker([&window] { window.wake(); });
  taken = window.wait(kLong);
  waker.join();
  EXPECT_TRUE(taken.woken);
  EXPECT_EQ(taken.posts, 0u);
}

TEST(NotifyWindow, AMovedWindowKeepsItsSocket) {
  NotifyWindow first;
  const std::intptr_t handle = first.handle();
  NotifyWindow second(std::move(first));
  EXPECT_EQ(second.handle(), handle);
  ASSERT_TRUE(post(second, NotifyWindow::kMessage));
  EXPECT_EQ(second.wait(kLong).posts, 1u);
}

class AcquisitionWakeTest : public quenda_hpp_test::GroupTest {
 protected:
  AcquisitionWakeTest() : GroupTest("card") {}
};

// One scan every 100 s: no block comes while the test runs, so only the wake-up ends the wait.
TEST_F(AcquisitionWakeTest, AWakeUpEndsTheWaitWithoutABlock) {
  quenda::Card card;
  quenda::AcquisitionSettings s;
  s.channels = 1;
  s.rate = -100;
  s.scans = 5;
  quenda::Acquisition run = card.acquire(s);
  run.wake();
  EXPECT_FALSE(run.wait(kLong).has_value());
  std::thread waker([&run] { run.wake(); });
  EXPECT_FALSE(run.wait(kLong).has_value());
  waker.join();
  EXPECT_EQ(run.lost(), 0u);
}

}  // namespace
