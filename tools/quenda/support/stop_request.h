// SPDX-License-Identifier: MIT
// A person's request to stop, which ends the run at a block boundary. On POSIX SIGINT and
// SIGTERM: the handler only records the signal and wakes the acquisition's wait
// (stop_request.cpp). On Windows Ctrl-C, Ctrl-Break and the closing of the console, through
// SetConsoleCtrlHandler, whose handler wakes the wait too (stop_request_win32.cpp).
#ifndef QUENDA_TOOL_STOP_REQUEST_H
#define QUENDA_TOOL_STOP_REQUEST_H

namespace quenda {
class Acquisition;
}

namespace quenda_tool {

class StopRequest {
 public:
  // Installs the handlers; the previous ones come back with the destructor.
  StopRequest();
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // The signal that asked to stop, or 0. On Windows SIGINT stands for Ctrl-C, SIGBREAK for
  // Ctrl-Break and SIGTERM for the console's closing, the log-off or the shutdown.
  int signal_number() const;
  bool requested() const { return signal_number() != 0; }
  // The name a person knows the request by ("SIGINT", "Ctrl-C").
  static const char* name_of(int signal_number);

  // While a Wakes lives, a stop request also ends the acquisition's wait at once (its
  // wake()); one at a time. The acquisition outlives it.
  class Wakes {
   public:
    Wakes(const StopRequest& stop, const quenda::Acquisition& acquisition);
    ~Wakes();
    Wakes(const Wakes&) = delete;
    Wakes& operator=(const Wakes&) = delete;
  };

  // For the handlers: wakes the acquisition of the Wakes alive, if any.
  static void wake_waiting() noexcept;
};

}  // namespace quenda_tool

#endif
