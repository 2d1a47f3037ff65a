// SPDX-License-Identifier: MIT
// RegisterNotify's promise to an application that tears its notification socket down: once
// it returns, no pass posts to the slot's previous window, so the socket may be closed and
// its descriptor number reused. The race (a post read the old entry, the application closes)
// is driven deterministically: a hook holds the notification thread between reading a slot
// and posting it, every run.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "acq_support.h"
#include "acquisition/notification_thread.h"
#include "acquisition/notify_slots.h"
#include "notify_support.h"
#include "support/socket_window.h"

namespace quenda::test {
namespace {

constexpr std::uint32_t kNoSlot = 0xFFFFFFFF;

// Holds the notification thread's post of one slot until released.
class HeldPost {
 public:
  static void hold(std::uint32_t slot) {
    std::lock_guard<std::mutex> guard(lock_);
    slot_ = slot;
    reached_ = false;
    released_ = false;
  }
  static void hook(std::uint32_t slot) {
    std::unique_lock<std::mutex> guard(lock_);
    if (slot != slot_) return;
    reached_ = true;
    changed_.notify_all();
    changed_.wait(guard, [] { return released_; });
  }
  static bool wait_reached() {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [] { return reached_; });
  }
  static void release() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  static inline std::mutex lock_;
  static inline std::condition_variable changed_;
  static inline std::uint32_t slot_ = kNoSlot;
  static inline bool reached_ = false;
  static inline bool released_ = false;
};

// Holds the post of slot for its lifetime; the hold ends, whatever happened, on the way out.
class HoldScope {
 public:
  explicit HoldScope(std::uint32_t slot) {
    HeldPost::hold(slot);
    set_post_hook(HeldPost::hook);
  }
  ~HoldScope() { end(); }
  HoldScope(const HoldScope&) = delete;
  HoldScope& operator=(const HoldScope&) = delete;
  void end() {
    HeldPost::release();
    set_post_hook(nullptr);
  }
};

struct Replacement {
  std::uint32_t slot;
  bool to_b;  // to window b with message 9; otherwise switched off
};

struct Case {
  const char* what;
  std::uint32_t held;  // the slot whose post is under way, kNoSlot for none
  Replacement replacement;
  bool waits;
  std::vector<std::uint32_t> next_pass_a;  // what the next pass posts to a and to b
  std::vector<std::uint32_t> next_pass_b;
};

TEST(NotifyTeardown, RegisterNotifyReturnsOnlyOnceNoPostToThePreviousWindowIsUnderWay) {
  // Slots 0 and 2 post messages 7 and 8 to window a.
  const Case cases[] = {
      {"slot switched off during its post", 0, {0, false}, true, {8}, {}},
      {"slot moved to another window during its post", 2, {2, true}, true, {7}, {9}},
      {"another slot's post under way", 2, {0, false}, false, {8}, {}},
      {"no post under way", kNoSlot, {0, true}, false, {8}, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitializedLibrary lib;
    Window a, b;
    ASSERT_EQ(RegisterNotify(0, a.window(), 7, 0, 0), 1u);
    ASSERT_EQ(RegisterNotify(2, a.window(), 8, 0, 0), 1u);
    ASSERT_NE(StartIntr(1, 5, 0, 1, 1000, 0, 0), 0u);
    ASSERT_NO_FATAL_FAILURE(expect_waiting());
    HoldScope hold(c.held);
    if (c.held != kNoSlot) {
      ASSERT_NO_FATAL_FAILURE(signal_ready());
      ASSERT_TRUE(HeldPost::wait_reached()) << "the pass did not reach the held slot";
    }

    const std::uint32_t waits_before = notify_slot_waits();
    std::atomic<bool> returned{false};
    std::thread application([&] {
      const Replacement& r = c.replacement;
      EXPECT_EQ(RegisterNotify(r.slot, r.to_b ? b.window() : 0, r.to_b ? 9 : 0, 0, 0), 1u);
      returned.store(true);
    });
    // Either the call returns or it starts to wait; the hold lasts until one is seen.
    const bool decided =
        eventually([&] { return returned.load() || notify_slot_waits() != waits_before; });
    EXPECT_TRUE(decided);
    if (c.waits) {
      EXPECT_FALSE(returned.load())
          << "RegisterNotify returned while a post to the slot's previous window was under way";
      EXPECT_EQ(notify_slot_waits(), waits_before + 1);
    } else {
      EXPECT_TRUE(eventually([&] { return returned.load(); }));
      EXPECT_EQ(notify_slot_waits(), waits_before) << "waited with no post of the slot under way";
    }
    hold.end();
    application.join();
    // A call that waited returned after the held post: it is in a's queue already. With no
    // wait, the held pass may still be finishing.
    if (!c.waits) {
      ASSERT_NO_FATAL_FAILURE(expect_waiting());
    }
    const std::vector<std::uint32_t> held_pass =
        c.held == kNoSlot ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{7, 8};
    EXPECT_EQ(a.queued_messages(), held_pass);
    EXPECT_EQ(b.queued_messages(), std::vector<std::uint32_t>{});

    ASSERT_NO_FATAL_FAILURE(expect_waiting());
    ASSERT_NO_FATAL_FAILURE(signal_and_await_pass());
    EXPECT_EQ(a.queued_messages(), c.next_pass_a);
    EXPECT_EQ(b.queued_messages(), c.next_pass_b);
    ASSERT_EQ(StopIntr(), 1u);
  }
}

}  // namespace
}  // namespace quenda::test
