// SPDX-License-Identifier: MIT
// The load entry of QUENDA.dll. Process attach runs the load, process detach the unload;
// thread attach and detach do nothing. TRUE for every reason and every outcome: nothing in
// the load or the unload may make the library fail to load or unload.
//
// DllMain runs under the loader lock. What the unload does there is chosen with that in mind
// (see thread_win32.cpp): it makes no User32 call, never waits on a thread handle, and
// - on FreeLibrary (lpReserved NULL) ends each notification thread through the library's
//   stop request and the thread's own "finished" event, which the thread sets with no
//   instruction of this module left to run;
// - at process exit (lpReserved non-NULL) waits for no thread at all: the system has ended
//   them already.
// The C++ run-time of the module is set up before this function runs at attach and torn down
// only after it has run at detach.
#include <windows.h>

#include "lifecycle/lifecycle.h"
#include "platform/win32/process_exit.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  try {
    if (reason == DLL_PROCESS_ATTACH) {
      quenda::library_load();
    } else if (reason == DLL_PROCESS_DETACH) {
      const bool process_exit = reserved != nullptr;
      if (process_exit) quenda::platform::win32::mark_process_exit();
      quenda::library_unload(process_exit);
    }
  } catch (...) {
    // No exception leaves the module; the library loads and unloads all the same.
  }
  return TRUE;
}
