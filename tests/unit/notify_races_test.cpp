// SPDX-License-Identifier: MIT
// The two races of the notification machinery, each driven into its critical moment on
// purpose, so that a fault shows on every run rather than when the scheduler happens to
// interleave the threads just so:
// - a StartIntr at the moment the thread, after its last pass, decides to end: a hook holds
//   the thread exactly there while the test starts;
// - a read of a notification slot that overlaps RegisterNotify: every position a writer can
//   have reached while a read runs is set up in the slot itself, or given as the sequence
//   values the read saw.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "acq_support.h"
#include "acquisition/notification_thread.h"
#include "acquisition/notify_slots.h"
#include "notify_support.h"
#include "support/socket_window.h"

namespace quenda::test {
namespace {

std::atomic<int> g_threads_held{0};
std::atomic<bool> g_release{false};

void hold_until_released() {
  g_threads_held.fetch_add(1);
  while (!g_release.load()) std::this_thread::yield();
}

// Puts the hook in for one test and makes sure that it lets go of every thread afterwards.
class EndHook {
 public:
  EndHook() {
    g_threads_held.store(0);
    g_release.store(false);
    set_notification_end_hook(hold_until_released);
  }
  ~EndHook() {
    g_release.store(true);
    set_notification_end_hook(nullptr);
  }
  EndHook(const EndHook&) = delete;
  EndHook& operator=(const EndHook&) = delete;
};

TEST(NotificationHandOver, AStartWhileTheThreadDecidesToEndIsCarriedOnByThatThread) {
  EndHook hook;
  Window window;
  InitializedLibrary lib;
  ASSERT_EQ(RegisterNotify(0, window.window(), 3, 0, 0), 1u);
  ASSERT_NE(StartIntr(1, 5, 0, 1, 1000, 0, 0), 0u);
  ASSERT_NO_FATAL_FAILURE(expect_waiting());
  ASSERT_EQ(StopIntr(), 1u);
  ASSERT_NO_FATAL_FAILURE(signal_ready());
  // The last pass is made; the thread has found NotifyRunning 0 and is held before it gives
  // up its claim, so that pass's message is queued already.
  ASSERT_TRUE(eventually([] { return g_threads_held.load() == 1; }));
  ASSERT_EQ(window.queued_messages(), std::vector<std::uint32_t>{3});
  // The start finds the thread still claimed and counts on it: no second thread.
  ASSERT_NE(StartIntr(1, 5, 0, 1, 1000, 0, 0), 0u);
  g_release.store(true);
  // Back in its wait: it carries on. The thread gives up its claim for a moment before it
  // takes it back, so only its wait is a settled state to look for; a lost start never gets
  // there and fails at the bound.
  ASSERT_TRUE(eventually(notification_thread_waiting)) << "the start was lost: no thread runs";
  signal_and_await_pass();
  EXPECT_EQ(window.queued_messages(), std::vector<std::uint32_t>{3});
  EXPECT_TRUE(notification_thread_waiting());
}

TEST(NotifySlotReads, AWholeReadIsOneTheCopyTakenWasNotWrittenAgainDuring) {
  struct Case {
    std::uint32_t before, after;
    bool whole;
  };
  // The writer's positions while one read runs: none (before = after), one write begun or
  // finished (the other copy), a second write begun (the copy read): 2 past an even before,
  // 1 past an odd one. Also across the wrap of the 32-bit sequence.
  const Case cases[] = {
      {10, 10, true},
      {10, 11, true},
      {10, 12, true},
      {10, 13, false},
      {10, 14, false},
      {11, 11, true},
      {11, 12, true},
      {11, 13, false},
      {11, 14, false},
      {10, 9999, false},
      {0xFFFFFFFE, 0xFFFFFFFF, true},
      {0xFFFFFFFE, 0, true},
      {0xFFFFFFFE, 1, false},
      {0xFFFFFFFF, 0, true},
      {0xFFFFFFFF, 1, false},
      {0, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_was_whole(c.before, c.after), c.whole)
        << "sequence " << c.before << " before the read, " << c.after << " after it";
  }
}

TEST(NotifySlotReads, AWriteStoppedHalfwayLeavesTheEntryBeforeIt) {
  LoadedLibrary lib;
  write_notify_slot(2, {5, 5, 5, 5});
  NotifySlot& slot = state().NotifySlots[2];
  const std::uint32_t published = slot.Sequence.load();
  // A writer that has marked the slot and filled half of the next copy, then stalls.
  slot.Sequence.store(published + 1);
  NotifyEntry& next = slot.Copies[((published + 2) >> 1) & 1];
  next.Window.store(6);
  next.Message.store(6);
  const NotifyTarget during = read_notify_slot(2);
  EXPECT_EQ(during.window, 5);
  EXPECT_EQ(during.message, 5u);
  EXPECT_EQ(during.w_param, 5u);
  EXPECT_EQ(during.l_param, 5);
  // Finished, the write is what a read sees.
  next.WParam.store(6);
  next.LParam.store(6);
  slot.Sequence.store(published + 2);
  const NotifyTarget after = read_notify_slot(2);
  EXPECT_EQ(after.window, 6);
  EXPECT_EQ(after.l_param, 6);
}

}  // namespace
}  // namespace quenda::test
