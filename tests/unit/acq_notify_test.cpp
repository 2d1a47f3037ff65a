// SPDX-License-Identifier: MIT
// RegisterNotify and the notification thread with real datagram sockets as windows: what one
// signal of ReadyEvent posts, slot changes, stop and the last pass, restarts, the unload
// with a blocked thread, and windows that cannot take a message.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "acq_support.h"
#include "acquisition/notification_thread.h"
#include "acquisition/notify_slots.h"
#include "lifecycle/lifecycle.h"
#include "notify_support.h"
#include "support/socket_window.h"

namespace quenda::test {
namespace {

class Notification : public testing::Test {
 protected:
  InitializedLibrary lib_;
  Window a_, b_;

  void start() {
    ASSERT_NE(StartIntr(1, 5, 0, 1, 1000, 0, 0), 0u);
    ASSERT_TRUE(notification_thread_alive());
  }
  // Stops, signals the last pass and waits for the thread to end; the pass's posts are in
  // the windows then.
  void stop_and_end() {
    ASSERT_EQ(StopIntr(), 1u);
    signal_ready();
    ASSERT_TRUE(eventually([] { return !notification_thread_alive(); }));
  }
};

TEST(RegisterNotifySlots, ChecksTheDeviceThenTheSlotAndStoresTheEntry) {
  {
    LoadedLibrary absent(0, 10, /*absent=*/true);
    for (std::uint32_t slot : {0u, 3u, 4u}) {
      EXPECT_EQ(RegisterNotify(slot, 5, 6, 7, 8), 0u);
      EXPECT_EQ(GetLastADError(), ERR_DEVICE_NOT_OPEN);
    }
  }
  LoadedLibrary lib;  // open, not initialised
  for (std::uint32_t slot : {4u, 0xFFFFFFFFu}) {
    set_error(99);
    EXPECT_EQ(RegisterNotify(slot, 5, 6, 7, 8), 0u);
    EXPECT_EQ(GetLastADError(), ERR_BAD_SLOT);
  }
  set_error(99);
  EXPECT_EQ(RegisterNotify(3, -5, 0xFFFFFFFF, UINTPTR_MAX, INTPTR_MIN), 1u);
  EXPECT_EQ(GetLastADError(), ERR_NONE);
  const NotifyTarget stored = read_notify_slot(3);
  EXPECT_EQ(stored.window, -5);
  EXPECT_EQ(stored.message, 0xFFFFFFFFu);
  EXPECT_EQ(stored.w_param, UINTPTR_MAX);
  EXPECT_EQ(stored.l_param, INTPTR_MIN);
  for (std::uint32_t slot : {0u, 1u, 2u}) EXPECT_EQ(read_notify_slot(slot).window, 0);
}

// A pass that overlaps a RegisterNotify on the same slot reads the entry before or after
// it, never a mix: here every entry written has all four fields equal.
TEST(NotifySlotReads, NeverMixTwoEntries) {
  LoadedLibrary lib;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (std::uint32_t i = 1; i <= 200000; ++i) {
      const auto v = static_cast<std::intptr_t>(i);
      write_notify_slot(1, {v, i, static_cast<std::uintptr_t>(i), v});
    }
    done.store(true);
  });
  std::int64_t reads = 0, mixed = 0;
  while (!done.load() || reads < 1000) {
    const NotifyTarget t = read_notify_slot(1);
    ++reads;
    if (static_cast<std::uintptr_t>(t.window) != t.message || t.w_param != t.message ||
        static_cast<std::uintptr_t>(t.l_param) != t.message) {
      ++mixed;
    }
  }
  writer.join();
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
  EXPECT_EQ(read_notify_slot(1).message, 200000u);
}

TEST_F(Notification, OneSignalPostsTheActiveSlotsInOrderWithTheirParameters) {
  ASSERT_EQ(RegisterNotify(0, a_.window(), 100, 11, -12), 1u);
  ASSERT_EQ(RegisterNotify(1, 0, 101, 0, 0), 1u);  // no window
  ASSERT_EQ(RegisterNotify(2, a_.window(), 102, 21, 22), 1u);
  ASSERT_EQ(RegisterNotify(3, a_.window(), 0, 0, 0), 1u);  // no message
  start();
  expect_waiting();
  signal_and_await_pass();
  Record first{}, second{};
  ASSERT_TRUE(a_.take(first));
  ASSERT_TRUE(a_.take(second));
  EXPECT_EQ(first.message, 100u);
  EXPECT_EQ(first.reserved, 0u);
  EXPECT_EQ(first.wParam, 11u);
  EXPECT_EQ(first.lParam, -12);
  EXPECT_EQ(second.message, 102u);
  EXPECT_EQ(second.wParam, 21u);
  EXPECT_EQ(second.lParam, 22);
  EXPECT_EQ(a_.drain(), 0) << "one pass per signal";
  stop_and_end();
  EXPECT_EQ(a_.queued_messages(), (std::vector<std::uint32_t>{100, 102}));
  EXPECT_EQ(b_.drain(), 0);
}

TEST_F(Notification, DuplicateSlotsPostTwiceInEachPass) {
  ASSERT_EQ(RegisterNotify(1, a_.window(), 7, 1, 1), 1u);
  ASSERT_EQ(RegisterNotify(3, a_.window(), 7, 1, 1), 1u);
  start();
  expect_waiting();
  for (int pass = 0; pass < 3; ++pass) {
    signal_and_await_pass();
    EXPECT_EQ(a_.queued_messages(), (std::vector<std::uint32_t>{7, 7}));
  }
  stop_and_end();
  EXPECT_EQ(a_.queued_messages(), (std::vector<std::uint32_t>{7, 7}));
}

TEST_F(Notification, ASlotChangedDuringAcquisitionTakesEffectAtTheNextPass) {
  ASSERT_EQ(RegisterNotify(0, a_.window(), 1, 0, 0), 1u);
  ASSERT_EQ(RegisterNotify(1, b_.window(), 50, 0, 0), 1u);
  start();
  expect_waiting();
  signal_and_await_pass();
  EXPECT_EQ(a_.queued_messages(), std::vector<std::uint32_t>{1});
  EXPECT_EQ(b_.queued_messages(), std::vector<std::uint32_t>{50});

  ASSERT_EQ(RegisterNotify(0, a_.window(), 2, 0, 0), 1u);
  signal_and_await_pass();
  EXPECT_EQ(a_.queued_messages(), std::vector<std::uint32_t>{2});
  EXPECT_EQ(b_.queued_messages(), std::vector<std::uint32_t>{50});

  ASSERT_EQ(RegisterNotify(0, 0, 2, 0, 0), 1u);  // window 0: slot 0 is off
  signal_and_await_pass();
  EXPECT_EQ(a_.drain(), 0);
  EXPECT_EQ(b_.queued_messages(), std::vector<std::uint32_t>{50});
  stop_and_end();
  EXPECT_EQ(a_.drain(), 0);
  EXPECT_EQ(b_.drain(), 1);
}

TEST_F(Notification, ARefusedStopLeavesTheMessagesComing) {
  ASSERT_EQ(RegisterNotify(0, a_.window(), 9, 0, 0), 1u);
  start();
  lib_.driver().script(IOCTL_STOP_ACQUISITION, Answer::refuse(3000));
  EXPECT_EQ(StopIntr(), 0u);
  expect_waiting();
  for (int pass = 0; pass < 2; ++pass) {
    signal_and_await_pass();
    EXPECT_EQ(a_.queued_messages(), std::vector<std::uint32_t>{9});
  }
  EXPECT_TRUE(notification_thread_alive());
}

TEST_F(Notification, AStartAfterAStopKeepsOrRestartsTheOneThread) {
  ASSERT_EQ(RegisterNotify(0, a_.window(), 5, 0, 0), 1u);
  start();
  expect_waiting();
  // Stopped and started again before any signal: the waiting thread carries on.
  ASSERT_EQ(StopIntr(), 1u);
  start();
  ASSERT_NE(StartIntr(1, 5, 0, 1, 1000, 0, 0), 0u);  // a second start adds no thread
  signal_and_await_pass();
  EXPECT_EQ(a_.queued_messages(), std::vector<std::uint32_t>{5});
  stop_and_end();
  EXPECT_EQ(a_.queued_messages(), std::vector<std::uint32_t>{5});

  // After the thread ended, the next start runs a new one.
  start();
  expect_waiting();
  signal_and_await_pass();
  EXPECT_EQ(a_.queued_messages(), std::vector<std::uint32_t>{5});
  // A snapshot start clears the flag too: one last pass, then the thread ends.
  ASSERT_NE(StartSnapshot(1, 5, 0, 1, 1000, 0, 0, 0), 0u);
  signal_and_await_pass();
  ASSERT_FALSE(notification_thread_alive());
  EXPECT_EQ(a_.queued_messages(), std::vector<std::uint32_t>{5});
  signal_ready();  // no thread: nothing posts
  EXPECT_EQ(a_.drain(), 0);
}

// A start that comes while the thread makes its last pass and decides to end: the thread
// either carries on or hands over to a new one, and the next signal is posted either way.
TEST_F(Notification, AStartDuringTheLastPassIsNeverLost) {
  ASSERT_EQ(RegisterNotify(0, a_.window(), 3, 0, 0), 1u);
  start();
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(StopIntr(), 1u);
    signal_ready();
    ASSERT_NE(StartIntr(1, 5, 0, 1, 1000, 0, 0), 0u);
    ASSERT_EQ(a_.receive_messages(1).size(), 1u);  // the last pass, or a new thread's first
    signal_ready();
    ASSERT_EQ(a_.receive_messages(1).size(), 1u);
  }
  expect_waiting();
  stop_and_end();
  EXPECT_EQ(a_.receive_messages(1).size(), 1u);
  EXPECT_EQ(a_.drain(), 0);
}

TEST_F(Notification, AFullOrMissingWindowIsSkippedAndDoesNotBlockThePass) {
  a_.fill();
  ASSERT_EQ(RegisterNotify(0, a_.window(), 1, 0, 0), 1u);  // full
  ASSERT_EQ(RegisterNotify(1, 1 << 20, 2, 0, 0), 1u);      // no such descriptor
  ASSERT_EQ(RegisterNotify(2, -7, 3, 0, 0), 1u);           // not a descriptor at all
  ASSERT_EQ(RegisterNotify(3, b_.window(), 4, 0, 0), 1u);
  start();
  expect_waiting();
  for (int pass = 0; pass < 3; ++pass) {
    signal_and_await_pass();
    EXPECT_EQ(b_.queued_messages(), std::vector<std::uint32_t>{4});
  }
}

TEST_F(Notification, WithoutAReadyEventTheThreadEndsInsteadOfSpinning) {
  const Handle event = state().ReadyEvent.load();
  state().ReadyEvent.store(kNullHandle);
  ASSERT_NE(StartIntr(1, 5, 0, 1, 1000, 0, 0), 0u);
  EXPECT_TRUE(eventually([] { return !notification_thread_alive(); }));
  EXPECT_EQ(decode_start(lib_.driver().requests(IOCTL_START_ACQUISITION).back().in).event, 0u);
  state().ReadyEvent.store(event);
}

TEST(NotificationUnload, EndsABlockedThreadWithoutPostingWhetherOrNotTheStopIsAccepted) {
  for (bool stop_refused : {true, false}) {
    SCOPED_TRACE(stop_refused ? "stop refused" : "stop accepted");
    Window window;
    InitializedLibrary lib;
    ASSERT_EQ(RegisterNotify(0, window.window(), 8, 0, 0), 1u);
    ASSERT_NE(StartIntr(1, 5, 0, 1, 1000, 0, 0), 0u);
    expect_waiting();
    if (stop_refused) lib.driver().always(IOCTL_STOP_ACQUISITION, Answer::refuse(1));
    lib.library().unload();
    EXPECT_FALSE(notification_thread_alive());
    EXPECT_EQ(state().ReadyEvent.load(), kNullHandle);
    EXPECT_EQ(window.drain(), 0) << "nothing is posted during the unload";
  }
}

TEST(NotificationUnload, AtProcessExitWaitsForNoThread) {
  Window window;
  InitializedLibrary lib;
  ASSERT_EQ(RegisterNotify(0, window.window(), 8, 0, 0), 1u);
  ASSERT_NE(StartIntr(1, 5, 0, 1, 1000, 0, 0), 0u);
  expect_waiting();
  lib.driver().always(IOCTL_STOP_ACQUISITION, Answer::refuse(1));
  library_unload(/*process_exit=*/true);
  // Here the closed event ends the wait; the thread leaves without a pass.
  EXPECT_TRUE(eventually([] { return !notification_thread_alive(); }));
  EXPECT_EQ(window.drain(), 0);
}

}  // namespace
}  // namespace quenda::test
