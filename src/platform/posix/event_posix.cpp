// Auto-reset events over a mutex and a condition variable. A signal releases one waiter; a
// signal that finds no waiter stays set until one wait consumes it. Closing an event
// releases its waiters with a failed wait, so nothing can stay blocked on a dead handle.
#include <condition_variable>
#include <mutex>

#include "platform/platform.h"
#include "platform/never_destroyed.h"
#include "platform/posix/handle_table.h"

namespace quenda::platform {
namespace {

struct Event {
  std::mutex lock;
  std::condition_variable changed;
  bool signalled = false;
  bool closed = false;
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
  {
    std::lock_guard guard(event->lock);
    event->signalled = true;
  }
  event->changed.notify_one();
  return true;
}

bool event_wait(Handle handle) {
  auto event = events().find(handle);
  if (!event) return false;
  std::unique_lock guard(event->lock);
  event->changed.wait(guard, [&] { return event->signalled || event->closed; });
  if (event->closed) return false;
  event->signalled = false;
  return true;
}

void event_close(Handle handle) {
  auto event = events().remove(handle);
  if (!event) return;
  {
    std::lock_guard guard(event->lock);
    event->closed = true;
  }
  event->changed.notify_all();
}

std::uint32_t event_driver_id(Handle event) { return static_cast<std::uint32_t>(event); }

Handle event_from_driver_id(std::uint32_t id) { return events().find(id) ? id : kNullHandle; }

}  // namespace quenda::platform
