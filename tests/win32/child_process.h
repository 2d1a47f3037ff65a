// SPDX-License-Identifier: MIT
// Runs this test program again as a child process, for what can only be seen from outside:
// how a process ends.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

// Starts this program with the given arguments and waits for it to end, for at most
// limit_ms (a bound against a hang, generous on a loaded machine). Returns its exit code, or
// -1 when it could not start or had to be terminated.
inline long run_this_program(const std::string& arguments, DWORD limit_ms = 60000) {
  char path[MAX_PATH];
  if (GetModuleFileNameA(nullptr, path, sizeof path) == 0) return -1;
  // Appended piece by piece: g++ 12 at -O2 and above reports a false -Wrestrict overlap in
  // its own headers for "literal" + std::string&& (the insert at the front).
  std::string command_line;
  command_line.append("\"").append(path).append("\" ").append(arguments);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(path, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::printf("cannot start %s: %lu\n", command_line.c_str(), GetLastError());
    return -1;
  }
  CloseHandle(process.hThread);
  long result = -1;
  if (WaitForSingleObject(process.hProcess, limit_ms) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result = static_cast<long>(code);
  } else {
    std::printf("%s did not end within %lu ms\n", command_line.c_str(), limit_ms);
    TerminateProcess(process.hProcess, 99);
  }
  CloseHandle(process.hProcess);
  return result;
}
