// SPDX-License-Identifier: MIT
// Auto-reset events over one 32-bit state word and the Linux futex on it. A signal releases
// one waiter; a signal that finds no waiter stays set until one wait consumes it. Closing an
// event releases its waiters with a failed wait, so nothing can stay blocked on a dead
// handle.
//
// A wait that finds the event clear goes to sleep in the kernel at once, with no spinning:
// the notification thread waits here between blocks, and a spin before each sleep costs
// more processor time than the wake-up it might save. A set makes the wake-up call only
// when a waiter may be asleep, so a signal that comes while the thread is busy with its pass
// costs no system call at all.
//
// The events live in a fixed table that is never freed, and a slot that holds no event reads
// as closed. So a set finds its event without a lock or a reference count: a set that comes
// while the thread is awake is one compare-and-swap on the state word (and the read of the
// sleepers, a plain load). Creating and closing take the table's lock.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"

namespace quenda::platform {
namespace {

constexpr std::uint32_t kClear = 0;
constexpr std::uint32_t kSignalled = 1;
constexpr std::uint32_t kClosed = 2;

struct Event {
  std::atomic<std::uint32_t> state{kClosed};
  // Threads between announcing a sleep and leaving it. A waiter adds itself before it checks
  // the state for the last time and a setter reads this after it stored kSignalled; both
  // sequentially consistent, so either the setter sees the waiter or the waiter sees the
  // signal (and the kernel checks the state word again before it puts the waiter to sleep).
  std::atomic<std::uint32_t> sleepers{0};
  // Counts closes: a waiter whose event was closed ends even when the slot holds a new event
  // by the time it looks again.
  std::atomic<std::uint32_t> closes{0};
  bool in_use = false;  // guarded by g_table_lock
};

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the futex word must be a plain 32-bit word");

std::uint32_t* futex_word(Event& event) {
  return reinterpret_cast<std::uint32_t*>(&event.state);
}

// Sleeps while the state is still kClear. Returns on a wake-up, on a state that changed
// before the sleep, on a signal and spuriously: the caller looks at the state again.
void sleep_while_clear(Event& event) {
  syscall(SYS_futex, futex_word(event), FUTEX_WAIT_PRIVATE, kClear, nullptr, nullptr, 0);
}

void wake(Event& event, int waiters) {
  syscall(SYS_futex, futex_word(event), FUTEX_WAKE_PRIVATE, waiters, nullptr, nullptr, 0);
}

constexpr std::size_t kEventSlots = 256;
constexpr Handle kFirstHandle = 0x2000;  // handles are kFirstHandle + 4 x slot

// Constant-initialised and never destroyed: the unload, which may run during static
// destruction, still finds every event.
constinit Event g_events[kEventSlots];
constinit std::mutex g_table_lock;

Event* event_of(Handle handle) {
  if (handle < kFirstHandle || (handle - kFirstHandle) % 4 != 0) return nullptr;
  const Handle slot = (handle - kFirstHandle) / 4;
  return slot < kEventSlots ? &g_events[slot] : nullptr;
}

}  // namespace

Handle event_create() {
  std::lock_guard guard(g_table_lock);
  for (std::size_t slot = 0; slot < kEventSlots; ++slot) {
    Event& event = g_events[slot];
    if (event.in_use) continue;
    event.in_use = true;
    event.state.store(kClear);
    return kFirstHandle + 4 * slot;
  }
  return kNullHandle;
}

bool event_set(Handle handle) {
  Event* event = event_of(handle);
  if (event == nullptr) return false;
  std::uint32_t expected = kClear;
  if (event->state.compare_exchange_strong(expected, kSignalled)) {
    if (event->sleepers.load() != 0) wake(*event, 1);
    return true;
  }
  return expected == kSignalled;  // already set: one signal stands for both; closed: false
}

bool event_wait(Handle handle) {
  Event* event = event_of(handle);
  if (event == nullptr) return false;
  const std::uint32_t closes = event->closes.load();
  for (;;) {
    std::uint32_t current = event->state.load();
    if (current == kClosed || event->closes.load() != closes) return false;
    // Only one waiter turns the signal back into "clear": the one that consumes it.
    if (current == kSignalled) {
      if (event->state.compare_exchange_weak(current, kClear)) return true;
      continue;
    }
    event->sleepers.fetch_add(1);
    if (event->state.load() == kClear) sleep_while_clear(*event);
    event->sleepers.fetch_sub(1);
  }
}

void event_close(Handle handle) {
  Event* event = event_of(handle);
  if (event == nullptr) return;
  std::lock_guard guard(g_table_lock);
  if (!event->in_use) return;
  event->closes.fetch_add(1);
  event->state.store(kClosed);
  wake(*event, INT_MAX);
  event->in_use = false;
}

std::uint32_t event_driver_id(Handle event) {
  return static_cast<std::uint32_t>(event);
}

Handle event_from_driver_id(std::uint32_t id) {
  const Event* event = event_of(id);
  return event != nullptr && event->state.load() != kClosed ? id : kNullHandle;
}

}  // namespace quenda::platform
