// SPDX-License-Identifier: MIT
// The threads of this process, to find the threads that a library call started and to see
// them end.
#pragma once

#include <tlhelp32.h>
#include <windows.h>

#include <algorithm>
#include <vector>

inline std::vector<DWORD> thread_ids() {
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  return ids;
}

// Handles (SYNCHRONIZE and query) of the threads that exist now and did not in before.
inline std::vector<HANDLE> threads_started_since(const std::vector<DWORD>& before) {
  std::vector<HANDLE> started;
  for (DWORD id : thread_ids()) {
    if (std::find(before.begin(), before.end(), id) != before.end()) continue;
    if (HANDLE thread = OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, id)) {
      started.push_back(thread);
    }
  }
  return started;
}

// True when the thread ends within limit_ms with the exit code expected; closes the handle.
inline bool thread_ends(HANDLE thread, DWORD expected_exit_code, DWORD limit_ms) {
  bool ended = WaitForSingleObject(thread, limit_ms) == WAIT_OBJECT_0;
  DWORD code = 0;
  ended = ended && GetExitCodeThread(thread, &code) && code == expected_exit_code;
  CloseHandle(thread);
  return ended;
}
