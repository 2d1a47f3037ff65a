// Auto-reset events over one atomic word and its wait/notify (a futex on Linux). A signal
// releases one waiter; a signal that finds no waiter stays set until one wait consumes it.
// Closing an event releases its waiters with a failed wait, so nothing can stay blocked on
// a dead handle.
#include <atomic>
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
};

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
    event->state.notify_one();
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
    if (current == kSignalled && event->state.compare_exchange_weak(current, kClear)) return true;
    if (current == kClear) event->state.wait(kClear);
  }
}

void event_close(Handle handle) {
  auto event = events().remove(handle);
  if (!event) return;
  event->state.store(kClosed);
  event->state.notify_all();
}

std::uint32_t event_driver_id(Handle event) {
  return static_cast<std::uint32_t>(event);
}

Handle event_from_driver_id(std::uint32_t id) {
  return events().find(id) ? id : kNullHandle;
}

}  // namespace quenda::platform
