// SPDX-License-Identifier: MIT
// The unload of a DLL whose threads are blocked in their wait, through the real DllMain and
// Win32 thread code (unload_probe.dll): FreeLibrary returns, the module is gone, and every
// thread ends cleanly after it; a process that ends with such threads running ends, and its
// unload runs. A deadlock or a thread left in unmapped code would hang or crash.
#include <windows.h>

#include <cstring>
#include <string>

#include "child_process.h"
#include "harness.h"

namespace {

constexpr DWORD kWaiterExitCode = 7;
constexpr DWORD kGenerousMs = 20000;  // bound against a hang, not a speed figure

using StartWaiter = HANDLE (*)();
using MarkExitUnload = BOOL (*)(const char*);
using StartUnobserved = BOOL (*)();

struct Probe {
  HMODULE module = nullptr;
  StartWaiter start_waiter = nullptr;
  MarkExitUnload mark_exit_unload = nullptr;
  StartUnobserved start_unobserved = nullptr;
};

Probe load_probe() {
  Probe probe;
  probe.module = LoadLibraryA("unload_probe.dll");
  if (probe.module == nullptr) return probe;
  probe.start_waiter = reinterpret_cast<StartWaiter>(
      reinterpret_cast<void*>(GetProcAddress(probe.module, "probe_start_waiter")));
  probe.mark_exit_unload = reinterpret_cast<MarkExitUnload>(
      reinterpret_cast<void*>(GetProcAddress(probe.module, "probe_mark_exit_unload")));
  probe.start_unobserved = reinterpret_cast<StartUnobserved>(
      reinterpret_cast<void*>(GetProcAddress(probe.module, "probe_start_waiter_unobserved")));
  return probe;
}

// FreeLibrary with waiters blocked in their wait: it returns, the module is unmapped, and
// each thread then ends with its own exit code (a thread that ran on in the unmapped code
// would take the process down instead).
void free_library_with_blocked_waiters(int waiters, bool settle) {
  Probe probe = load_probe();
  if (!EXPECT(probe.start_waiter != nullptr)) return;
  HANDLE threads[8] = {};
  for (int i = 0; i < waiters; ++i) threads[i] = probe.start_waiter();
  if (settle) Sleep(50);  // let them reach the wait; without it the test covers the start
  EXPECT(FreeLibrary(probe.module) != 0);
  EXPECT(GetModuleHandleA("unload_probe.dll") == nullptr);
  for (int i = 0; i < waiters; ++i) {
    if (!EXPECT(threads[i] != nullptr)) continue;
    EXPECT_INT(WaitForSingleObject(threads[i], kGenerousMs), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(threads[i], &code);
    EXPECT_INT(code, kWaiterExitCode);
    CloseHandle(threads[i]);
  }
}

// Load, start a waiter as StartIntr does (without waiting for it) and unload at once: the
// unload meets a thread that may still be starting up.
void free_library_right_after_start() {
  Probe probe = load_probe();
  if (!EXPECT(probe.start_unobserved != nullptr)) return;
  EXPECT(probe.start_unobserved());
  EXPECT(FreeLibrary(probe.module) != 0);
  EXPECT(GetModuleHandleA("unload_probe.dll") == nullptr);
}

// The child: loads the probe, starts waiters and ends the process while they wait. The
// named event tells the parent that the unload ran at process exit.
int child_exits_with_blocked_waiters(const char* event_name) {
  Probe probe = load_probe();
  if (probe.start_waiter == nullptr || !probe.mark_exit_unload(event_name)) return 2;
  for (int i = 0; i < 3; ++i) {
    if (HANDLE thread = probe.start_waiter()) CloseHandle(thread);
  }
  Sleep(50);
  return 0;  // exit() with the DLL loaded and three threads blocked
}

void process_exit_with_blocked_waiters() {
  std::string name = "quenda_unload_probe_" + std::to_string(GetCurrentProcessId());
  HANDLE unloaded = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  if (!EXPECT(unloaded != nullptr)) return;
  EXPECT_INT(run_this_program("exit-with-waiters " + name), 0);
  EXPECT_INT(WaitForSingleObject(unloaded, 0), WAIT_OBJECT_0);  // the unload ran at exit
  CloseHandle(unloaded);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "exit-with-waiters") == 0) {
    return child_exits_with_blocked_waiters(argv[2]);
  }
  free_library_with_blocked_waiters(1, true);
  free_library_with_blocked_waiters(4, true);
  for (int round = 0; round < 10; ++round) free_library_with_blocked_waiters(2, false);
  for (int round = 0; round < 20; ++round) free_library_right_after_start();
  // No waiter at all.
  free_library_with_blocked_waiters(0, false);
  process_exit_with_blocked_waiters();
  return quenda_report("unload");
}
