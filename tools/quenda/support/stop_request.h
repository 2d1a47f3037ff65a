// A person's request to stop, which ends the run at a block boundary. On POSIX SIGINT and
// SIGTERM: the handler only records the signal and wakes the acquisition loop through the
// socket given to also_wake (stop_request.cpp). On Windows Ctrl-C, Ctrl-Break and the closing of
// the console, through SetConsoleCtrlHandler and an event (stop_request_win32.cpp).
#ifndef QUENDA_TOOL_STOP_REQUEST_H
#define QUENDA_TOOL_STOP_REQUEST_H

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

#ifdef _WIN32
  // The event (a HANDLE) that is set when a stop was asked for.
  void* wake_event() const;
#else
  // A datagram socket that the handler also sends one byte on, so that a loop blocked in a
  // receive on its peer wakes at once; -1 for none. The caller keeps it open while it is set.
  static void also_wake(int datagram_fd);
#endif
};

}  // namespace quenda_tool

#endif
