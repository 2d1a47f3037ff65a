// SPDX-License-Identifier: MIT
// The POSIX auto-reset event: a signal with no waiter stays for the next wait, one signal
// releases exactly one of several waiters, and closing releases every waiter with a failed
// wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "support/bounded_call.h"

namespace quenda::platform {
namespace {

bool eventually(const std::atomic<int>& value, int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (value.load() != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(PosixEvent, ASignalWithoutWaiterStaysUntilOneWaitTakesIt) {
  const Handle event = event_create();
  ASSERT_NE(event, kNullHandle);
  EXPECT_TRUE(event_set(event));
  EXPECT_TRUE(event_set(event));  // still one signal
  EXPECT_TRUE(event_wait(event));
  std::atomic<int> woken{0};
  std::thread waiter([&] {
    if (event_wait(event)) woken.fetch_add(1);
  });
  EXPECT_TRUE(event_set(event));
  EXPECT_TRUE(eventually(woken, 1));
  test::finish_within("the waiter", [&waiter] { waiter.join(); });
  EXPECT_EQ(event_from_driver_id(event_driver_id(event)), event);
  event_close(event);
  EXPECT_FALSE(event_set(event));
  EXPECT_FALSE(event_wait(event));
  EXPECT_EQ(event_from_driver_id(event_driver_id(event)), kNullHandle);
}

TEST(PosixEvent, EachSignalReleasesOneWaiterAndCloseReleasesTheRest) {
  const Handle event = event_create();
  ASSERT_NE(event, kNullHandle);
  std::atomic<int> woken{0}, failed{0};
  std::thread waiters[3];
  for (auto& w : waiters) {
    w = std::thread([&] { (event_wait(event) ? woken : failed).fetch_add(1); });
  }
  for (int signals = 1; signals <= 2; ++signals) {
    EXPECT_TRUE(event_set(event));
    ASSERT_TRUE(eventually(woken, signals));
  }
  event_close(event);
  EXPECT_TRUE(eventually(failed, 1));
  // Waiters that the close did not release would block these joins for ever.
  test::finish_within("the waiters", [&waiters] {
    for (auto& w : waiters) w.join();
  });
  EXPECT_EQ(woken.load(), 2);
}

// Two threads hand a turn back and forth through two events, many times over: a signal lost
// between a waiter's last look and its sleep would stop the exchange. A watchdog closes both
// events after a generous bound, which ends any wait, so a lost signal fails the test instead
// of hanging it.
TEST(PosixEvent, SignalsHandedBackAndForthAreNeverLost) {
  constexpr int kRounds = 20000;
  const Handle ping = event_create();
  const Handle pong = event_create();
  ASSERT_NE(ping, kNullHandle);
  ASSERT_NE(pong, kNullHandle);
  std::atomic<int> answered{0};
  std::thread partner([&] {
    while (event_wait(ping)) {
      answered.fetch_add(1);
      event_set(pong);
    }
  });
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    event_close(ping);
    event_close(pong);
  });
  int rounds = 0;
  while (rounds < kRounds && event_set(ping) && event_wait(pong)) ++rounds;
  finished.store(true);
  watchdog.join();
  partner.join();
  EXPECT_EQ(rounds, kRounds) << "the exchange stopped: a signal was lost";
  EXPECT_EQ(answered.load(), kRounds);
}

}  // namespace
}  // namespace quenda::platform
