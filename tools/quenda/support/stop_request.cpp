// SPDX-License-Identifier: MIT
#include "support/stop_request.h"

#include <signal.h>

#include <cerrno>

namespace quenda_tool {
namespace {

volatile sig_atomic_t g_stop_signal = 0;
struct sigaction g_old_int {};
struct sigaction g_old_term {};

// The first signal asks the run to stop at a block boundary; a second one (the run stuck in a
// write to a stalled pipe, say) ends the process as the signal normally would.
void on_stop_signal(int signal_number) {
  if (g_stop_signal != 0) {
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    return;
  }
  int saved = errno;
  g_stop_signal = signal_number;
  StopRequest::wake_waiting();
  errno = saved;
}

}  // namespace

StopRequest::StopRequest() {
  g_stop_signal = 0;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_old_int);
  sigaction(SIGTERM, &action, &g_old_term);
}

StopRequest::~StopRequest() {
  sigaction(SIGINT, &g_old_int, nullptr);
  sigaction(SIGTERM, &g_old_term, nullptr);
}

int StopRequest::signal_number() const {
  return g_stop_signal;
}

const char* StopRequest::name_of(int signal_number) {
  return signal_number == SIGINT ? "SIGINT" : signal_number == SIGTERM ? "SIGTERM" : "a signal";
}

}  // namespace quenda_tool
