// SPDX-License-Identifier: MIT
// The stop request on Windows. The console calls the control handler on a thread of its own:
// Ctrl-C and Ctrl-Break ask the run to stop at a block boundary, as SIGINT does on POSIX; the
// closing of the console, the log-off and the shutdown too, but the process ends as soon as
// the handler returns, so the handler waits (at most a few seconds, within the time Windows
// grants) until the run has stopped the card and written its output and summary. The
// handler wakes the acquisition's wait by a post to its window.
#include <windows.h>

#include <csignal>
#include <string>

#include "support/error_codes.h"
#include "support/stop_request.h"

namespace quenda_tool {
namespace {

constexpr DWORD kEndingGraceMs = 4000;  // Windows ends the process after about 5 s

volatile LONG g_stop_signal = 0;
HANDLE g_finished = nullptr;  // manual-reset: set when the run is over (the destructor)

int signal_for(DWORD control) {
  switch (control) {
    case CTRL_C_EVENT:
      return SIGINT;
    case CTRL_BREAK_EVENT:
      return SIGBREAK;
    default:
      return SIGTERM;  // the console closes, the user logs off, the system shuts down
  }
}

BOOL WINAPI on_console_control(DWORD control) {
  // The first request stops the run; a second one (the run stuck in a write to a stalled
  // pipe, say) goes to the default handler, which ends the process.
  if (InterlockedCompareExchange(&g_stop_signal, signal_for(control), 0) != 0) return FALSE;
  StopRequest::wake_waiting();
  if (control != CTRL_C_EVENT && control != CTRL_BREAK_EVENT) {
    WaitForSingleObject(g_finished, kEndingGraceMs);
  }
  return TRUE;
}

}  // namespace

StopRequest::StopRequest() {
  g_finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (g_finished == nullptr) {
    throw ToolFailure("cannot create an event: error " + std::to_string(GetLastError()));
  }
  g_stop_signal = 0;
  SetConsoleCtrlHandler(on_console_control, TRUE);
}

// The handle is left open: a handler that runs right now may still set or wait on it.
StopRequest::~StopRequest() {
  SetConsoleCtrlHandler(on_console_control, FALSE);
  SetEvent(g_finished);
}

int StopRequest::signal_number() const {
  return static_cast<int>(g_stop_signal);
}

const char* StopRequest::name_of(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "Ctrl-C";
    case SIGBREAK:
      return "Ctrl-Break";
    case SIGTERM:
      return "the closing of the console";
    default:
      return "a console event";
  }
}

}  // namespace quenda_tool
