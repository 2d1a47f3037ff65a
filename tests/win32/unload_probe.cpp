// SPDX-License-Identifier: MIT
// unload_probe.dll: the real DllMain and Win32 thread and event code with a stand-in for the
// library's notification threads, so that both unload paths can be tested on their own.
// Each waiter loops like a notification thread: it waits on the ready event with no
// time-out and stops at a wake-up once the stop request is set. The unload ends the waiters
// as the library ends its notification thread: stop request, a signal, thread_join. With
// several waiters, each one that ends passes the signal on, since the auto-reset event wakes
// one waiter per signal and not necessarily the one being joined.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "lifecycle/lifecycle.h"
#include "platform/platform.h"

namespace {

using quenda::platform::Handle;

constexpr int kMaxWaiters = 16;
constexpr std::uint32_t kWaiterExitCode = 7;

std::atomic<bool> g_stop{false};
Handle g_ready = 0;
Handle g_waiters[kMaxWaiters] = {};
int g_waiter_count = 0;
HANDLE g_unloaded_at_exit = nullptr;  // set by the unload at process exit, when given

struct WaiterStart {
  HANDLE running;  // set by the waiter just before its first wait
  DWORD id;
};

std::uint32_t waiter(void* parameter) {
  auto* start = static_cast<WaiterStart*>(parameter);
  start->id = GetCurrentThreadId();
  SetEvent(start->running);  // start is the starter's; not touched after this
  while (quenda::platform::event_wait(g_ready) && !g_stop.load()) {
    // A notification pass would post its messages here.
  }
  quenda::platform::event_set(g_ready);  // the next waiter's wake-up
  return kWaiterExitCode;
}

std::uint32_t unobserved_waiter(void*) {
  while (quenda::platform::event_wait(g_ready) && !g_stop.load()) {
  }
  quenda::platform::event_set(g_ready);  // the next waiter's wake-up
  return kWaiterExitCode;
}

}  // namespace

namespace quenda {

void library_load() {
  g_stop.store(false);
  g_ready = platform::event_create();
  g_waiter_count = 0;
}

void library_unload(bool process_exit) {
  g_stop.store(true);
  platform::event_set(g_ready);
  for (int i = 0; i < g_waiter_count; ++i) platform::thread_join(g_waiters[i]);
  platform::event_close(g_ready);
  if (process_exit && g_unloaded_at_exit != nullptr) SetEvent(g_unloaded_at_exit);
}

}  // namespace quenda

// Starts one more waiter and returns a handle of its thread (SYNCHRONIZE and query rights)
// that the caller owns, or NULL.
extern "C" __declspec(dllexport) HANDLE probe_start_waiter() {
  if (g_waiter_count == kMaxWaiters) return nullptr;
  WaiterStart start{CreateEventA(nullptr, TRUE, FALSE, nullptr), 0};
  Handle thread = quenda::platform::thread_start(waiter, &start);
  if (thread == 0) {
    CloseHandle(start.running);
    return nullptr;
  }
  g_waiters[g_waiter_count++] = thread;
  WaitForSingleObject(start.running, INFINITE);
  CloseHandle(start.running);
  return OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, start.id);
}

// The named event that the unload at process exit sets.
extern "C" __declspec(dllexport) BOOL probe_mark_exit_unload(const char* event_name) {
  g_unloaded_at_exit = OpenEventA(EVENT_MODIFY_STATE, FALSE, event_name);
  return g_unloaded_at_exit != nullptr;
}

// Starts one more waiter and returns at once, as StartIntr does; the thread may still be
// starting when the caller goes on.
extern "C" __declspec(dllexport) BOOL probe_start_waiter_unobserved() {
  if (g_waiter_count == kMaxWaiters) return FALSE;
  Handle thread = quenda::platform::thread_start(unobserved_waiter, nullptr);
  if (thread == 0) return FALSE;
  g_waiters[g_waiter_count++] = thread;
  return TRUE;
}
