// SPDX-License-Identifier: MIT
// Threads of the library (the notification threads), built so that the unload can end them
// while DllMain holds the loader lock.
//
// The unload runs in DLL_PROCESS_DETACH and must see every notification thread gone before
// it closes ReadyEvent and the module's code is unmapped. It cannot wait on a thread handle
// there: a thread's exit takes the loader lock itself (for its DLL_THREAD_DETACH calls), so
// that wait never ends. Instead a thread announces its end with its own "finished" event,
// set by the very last thing it does in a way that leaves no instruction of this module to
// run: the thread enters SetEvent with ExitThread as the return address, so SetEvent returns
// straight into ExitThread. Once thread_join has seen the event, the thread runs only system
// code; the module may be unmapped under it, and the rest of its exit waits for the loader
// lock, which the unload gives back when DllMain returns.
//
// Two more rules keep thread_join free of deadlock under the loader lock:
// - thread_start returns only once the new thread runs code of its own. A thread that is
//   still starting up waits for the loader lock (its DLL_THREAD_ATTACH) and would never reach
//   its "finished" event while the unload waits for it.
// - at process exit the system has already ended every other thread, so thread_join does not
//   wait at all (process_exit.h).
// The thread holds no reference to the module: an application's FreeLibrary always reaches
// DLL_PROCESS_DETACH, where the unload ends the thread. What the thread itself does on its
// way out (no window posts, no User32 call) is the notification code's part.
#include <windows.h>

#include <new>

#include "platform/platform.h"
#include "platform/win32/process_exit.h"

#if !defined(__i386__) && !defined(__x86_64__)
#error "the exit of a library thread (signal_finished_and_exit) is written for x86 and x86-64"
#endif

namespace quenda::platform {
namespace {

struct ThreadRecord {
  ThreadProc proc = nullptr;
  void* parameter = nullptr;
  HANDLE started = nullptr;   // set once the thread runs its own code
  HANDLE finished = nullptr;  // set as the thread's last act; manual-reset
  HANDLE thread = nullptr;
  DWORD id = 0;
  // Set by a thread_join that the thread itself calls; read by the thread after its
  // procedure. Nobody waits for such a thread, so it releases its own record.
  bool joined_by_itself = false;
};

void release(ThreadRecord* record) {
  if (record->started != nullptr) CloseHandle(record->started);
  if (record->finished != nullptr) CloseHandle(record->finished);
  if (record->thread != nullptr) CloseHandle(record->thread);
  delete record;
}

// Sets finished and ends the calling thread with exit_code; no instruction of this module
// runs once the event is set.
#if defined(__i386__)
// The stack is laid out so that SetEvent(finished) returns into ExitThread(exit_code):
// [ExitThread] [finished] [unused return address] [exit_code]. Both are __stdcall: SetEvent
// pops its argument on return, leaving ExitThread's frame in place.
[[noreturn]] void signal_finished_and_exit(HANDLE finished, DWORD exit_code) {
  asm volatile(
      "pushl %0\n\t"  // ExitThread's argument
      "pushl $0\n\t"  // ExitThread's return address: it never returns
      "pushl %1\n\t"  // SetEvent's argument
      "pushl %2\n\t"  // SetEvent's return address: ExitThread
      "jmp *%3"
      :
      : "r"(exit_code), "r"(finished), "r"(&ExitThread), "r"(&SetEvent)
      : "memory");
  __builtin_unreachable();
}
#else
// On x86-64 the arguments travel in registers, which SetEvent does not keep for a following
// ExitThread (and a return into it would misalign the stack). Instead ExitThread(exit_code)
// is queued as an APC of this thread, and SignalObjectAndWait sets finished and waits,
// alertably, in one call into the system: the wait (on the thread itself, which never ends
// while it waits) delivers the APC there, and the thread ends without coming back.
[[noreturn]] void signal_finished_and_exit(HANDLE finished, DWORD exit_code) {
  // void (*)() converts to and from every function pointer type without a warning.
  const auto exit_thread =
      reinterpret_cast<PAPCFUNC>(reinterpret_cast<void (*)()>(&ExitThread));
  if (QueueUserAPC(exit_thread, GetCurrentThread(), exit_code) != 0) {
    SignalObjectAndWait(finished, GetCurrentThread(), INFINITE, TRUE);
  }
  // Only where the system could queue nothing: the few instructions from SetEvent's return
  // to ExitThread are left to chance.
  SetEvent(finished);
  ExitThread(exit_code);
}
#endif

DWORD WINAPI thread_entry(void* parameter) {
  auto* record = static_cast<ThreadRecord*>(parameter);
  SetEvent(record->started);
  DWORD exit_code = 0;
  try {
    exit_code = record->proc(record->parameter);
  } catch (...) {
    // Nothing escapes into the system's thread start.
  }
  if (record->joined_by_itself) {
    release(record);
    ExitThread(exit_code);
  }
  signal_finished_and_exit(record->finished, exit_code);
}

}  // namespace

Handle thread_start(ThreadProc proc, void* parameter) {
  auto* record = new (std::nothrow) ThreadRecord;
  if (record == nullptr) return kNullHandle;
  record->proc = proc;
  record->parameter = parameter;
  record->started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  record->finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (record->started == nullptr || record->finished == nullptr) {
    release(record);
    return kNullHandle;
  }
  // Created suspended so that the record is complete before the thread can look at it.
  record->thread = CreateThread(nullptr, 0, thread_entry, record, CREATE_SUSPENDED, &record->id);
  if (record->thread == nullptr) {
    release(record);
    return kNullHandle;
  }
  if (ResumeThread(record->thread) == static_cast<DWORD>(-1)) {
    TerminateThread(record->thread, 0);  // it never ran
    release(record);
    return kNullHandle;
  }
  WaitForSingleObject(record->started, INFINITE);
  return reinterpret_cast<Handle>(record);
}

void thread_join(Handle handle) {
  auto* record = reinterpret_cast<ThreadRecord*>(handle);
  if (record == nullptr) return;
  if (record->id == GetCurrentThreadId()) {
    record->joined_by_itself = true;  // a thread cannot wait for itself; it is ending anyway
    return;
  }
  // At process exit the thread is gone already and will never set its event.
  if (!win32::process_exit_begun()) WaitForSingleObject(record->finished, INFINITE);
  release(record);
}

void thread_yield() {
  // Sleep(0) would only yield to threads of the same priority or higher.
  SwitchToThread();
}

}  // namespace quenda::platform
