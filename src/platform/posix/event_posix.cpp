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
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>

#include "platform/never_destroyed.h"
#include "platform/platform.h"
#include "platform/posix/handle_table.h"

namespace quenda::platform {
namespace {

constexpr std::uint32_t kClear = 0;
constexpr std::uint32_t kSignalled = 1;
constexpr std::uint32_t kClosed = 2;

struct Event {
  std::atomic<std::uint32_t> state{kClear};
  // Threads between announcing a sleep and leaving it. A waiter adds itself before it checks
  // the state for the last time and a setter reads this after it stored kSignalled; both
  // sequentially consistent, so either the setter sees the waiter or the waiter sees the
  // signal (and the kernel checks the state word again before it puts the waiter to sleep).
  std::atomic<std::uint32_t> sleepers{0};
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

HandleTable<Event, 256>& events() {
  static NeverDestroyed<HandleTable<Event, 256>> table(0x2000);
  return table.get();
}

}  // namespace

Handle event_create() {
  try {
    return events().insert(std::make_shared<Event>());
  } catch (...) {
    return kNullHandle;
  }
}

bool event_set(Handle handle) {
  auto event = events().find(handle);
  if (!event) return false;
  std::uint32_t expected = kClear;
  if (event->state.compare_exchange_strong(expected, kSignalled)) {
    if (event->sleepers.load() != 0) wake(*event, 1);
    return true;
  }
  return expected == kSignalled;  // already set: one signal stands for both
}

bool event_wait(Handle handle) {
  auto event = events().find(handle);
  if (!event) return false;
  for (;;) {
    std::uint32_t current = event->state.load();
    if (current == kClosed) return false;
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
  auto event = events().remove(handle);
  if (!event) return;
  event->state.store(kClosed);
  wake(*event, INT_MAX);
}

std::uint32_t event_driver_id(Handle event) {
  return static_cast<std::uint32_t>(event);
}

Handle event_from_driver_id(std::uint32_t id) {
  return events().find(id) ? id : kNullHandle;
}

}  // namespace quenda::platform
