// SPDX-License-Identifier: MIT
#include "acquisition/notification_thread.h"

#include <atomic>
#include <cstdint>

#include "acquisition/notification_lifecycle.h"
#include "acquisition/notify_slots.h"
#include "core/library_state.h"
#include "platform/platform.h"

namespace quenda {
namespace {

// Internal state of our own, beside the shared fields of the library state. NotifyRunning
// is only stored and loaded; these two may use read-modify-write.
//
// g_alive is true from the moment a StartIntr claims the thread (before it is created) until
// the thread has decided to end. A thread that sees NotifyRunning 0 clears g_alive, then
// reads NotifyRunning again: a StartIntr that stored 1 in between either found g_alive
// already false and starts a new thread (the old one then finds g_alive claimed and ends),
// or found it true and counted on the old thread, which now sees the 1 and reclaims g_alive
// to carry on. All accesses are sequentially consistent, so one of the two always sees the
// other's store.
std::atomic<bool> g_alive{false};
// Set by the unload: a thread that wakes ends without its pass, so no message is posted
// while the library is being unloaded.
std::atomic<bool> g_stop_requested{false};
// The handle of the newest thread, joined by the start that replaces it or by the unload.
std::atomic<platform::Handle> g_thread{platform::kNullHandle};
// Waits begun and wake-ups since the load, for tests that need to know that the thread is
// back in its wait (one wait more than wake-ups).
std::atomic<std::uint32_t> g_waits{0};
std::atomic<std::uint32_t> g_wakeups{0};
// Set while a start that claimed the thread creates it and records its handle.
std::atomic<bool> g_recording{false};
// Null except in tests that hold a post under way.
std::atomic<PostHook> g_post_hook{nullptr};
std::atomic<NotificationEndHook> g_end_hook{nullptr};

void post_to_active_slots() {
  for (std::uint32_t index = 0; index < kNotifySlotCount; ++index) {
    // Between these two calls a RegisterNotify of the slot waits before it returns.
    const NotifyTarget target = begin_slot_post(index);
    if (target.window != 0 && target.message != 0) {
      if (const PostHook hook = g_post_hook.load()) hook(index);
      // A window that no longer exists or cannot take the message is skipped.
      platform::window_post(target.window, target.message, target.w_param, target.l_param);
    }
    end_slot_post(index);
  }
}

// The thread found NotifyRunning 0. True when it is to end; false when a StartIntr set the
// flag again meanwhile and counted on this thread, which then carries on.
bool hand_over_and_end() {
  if (const NotificationEndHook hook = g_end_hook.load()) hook();
  g_alive.store(false);
  if (state().NotifyRunning.load() == 0) return true;
  return g_alive.exchange(true);
}

std::uint32_t notification_thread(void*) {
  LibraryState& s = state();
  if (s.NotifyRunning.load() == 0 && hand_over_and_end()) return 0;
  for (;;) {
    const Handle event = s.ReadyEvent.load();
    g_waits.fetch_add(1);
    // No event, or a wait that fails: end rather than spin. A later StartIntr starts anew.
    if (event == kNullHandle || !platform::event_wait(event)) {
      g_alive.store(false);
      return 0;
    }
    g_wakeups.fetch_add(1);
    if (g_stop_requested.load()) {
      g_alive.store(false);
      return 0;
    }
    post_to_active_slots();
    if (s.NotifyRunning.load() == 0 && hand_over_and_end()) return 0;
  }
}

}  // namespace

void ensure_notification_thread() {
  if (g_alive.exchange(true)) return;
  // Starts that overlap (against the one-call rule) may claim one after the other before
  // the first has recorded its thread, if that thread ends at once. Each waits for the one
  // before it to record, so that the handle it takes is always that of the thread that gave
  // up the claim, never one that still runs (a join of that could wait for ever). Only
  // starting threads wait here, for a few instructions; the notification thread never does.
  while (g_recording.exchange(true)) platform::thread_yield();
  // A stop request left by an unload at process exit (which ends no thread) must not end
  // the thread of a library loaded again.
  g_stop_requested.store(false);
  const platform::Handle previous = g_thread.exchange(platform::kNullHandle);
  const platform::Handle thread = platform::thread_start(notification_thread, nullptr);
  if (thread == platform::kNullHandle) {
    // As with a thread that could not be created: no messages, the start still succeeds.
    g_alive.store(false);
  } else {
    g_thread.store(thread);
  }
  g_recording.store(false);
  // The thread replaced has ended or is on its last instructions.
  if (previous != platform::kNullHandle) platform::thread_join(previous);
}

void set_post_hook(PostHook hook) {
  g_post_hook.store(hook);
}

bool notification_thread_alive() {
  return g_alive.load();
}

void set_notification_end_hook(NotificationEndHook hook) {
  g_end_hook.store(hook);
}

std::uint32_t notification_thread_wakeups() {
  return g_wakeups.load();
}

bool notification_thread_waiting() {
  return g_alive.load() && g_waits.load() == g_wakeups.load() + 1;
}

void end_notification_threads(bool process_exit) {
  g_stop_requested.store(true);
  // At process exit the other threads may already be gone: nothing that waits for one.
  if (process_exit) return;
  const platform::Handle thread = g_thread.exchange(platform::kNullHandle);
  if (thread != platform::kNullHandle) {
    // Wakes a thread blocked in its wait; it sees the stop request and ends without a pass.
    // A thread that already ended leaves the event signalled, and the unload closes it.
    const Handle event = state().ReadyEvent.load();
    if (event != kNullHandle) platform::event_set(event);
    platform::thread_join(thread);
  }
  g_alive.store(false);
  g_stop_requested.store(false);
  g_waits.store(0);
  g_wakeups.store(0);
}

}  // namespace quenda
