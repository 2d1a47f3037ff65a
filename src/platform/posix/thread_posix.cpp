// SPDX-License-Identifier: MIT
// Threads as std::thread objects kept in a handle table until they are joined.
#include <thread>

#include "platform/never_destroyed.h"
#include "platform/platform.h"
#include "platform/posix/handle_table.h"

namespace quenda::platform {
namespace {

HandleTable<std::thread, 64>& threads() {
  static NeverDestroyed<HandleTable<std::thread, 64>> table(0x3000);
  return table.get();
}

}  // namespace

Handle thread_start(ThreadProc proc, void* parameter) {
  // The slot is taken before the thread exists: with no slot left, no thread is started (a
  // start that failed), rather than one that nobody could ever join.
  Handle handle = kNullHandle;
  try {
    auto thread = std::make_shared<std::thread>();
    handle = threads().insert(thread);
    if (handle == kNullHandle) return kNullHandle;
    // No one else knows the handle before it is returned, so the object is ours to fill.
    *thread = std::thread([proc, parameter] { proc(parameter); });
    return handle;
  } catch (...) {
    if (handle != kNullHandle) threads().remove(handle);
    return kNullHandle;
  }
}

void thread_yield() {
  std::this_thread::yield();
}

void thread_join(Handle handle) {
  auto thread = threads().remove(handle);
  if (thread && thread->joinable()) {
    if (thread->get_id() == std::this_thread::get_id()) {
      thread->detach();  // a thread cannot wait for itself; it is ending anyway
    } else {
      thread->join();
    }
  }
}

}  // namespace quenda::platform
