// SIGINT and SIGTERM as a request to stop: the handler only records the signal and wakes the
// acquisition loop through a pipe, which ends the run at a block boundary.
#ifndef QUENDA_TOOL_STOP_REQUEST_H
#define QUENDA_TOOL_STOP_REQUEST_H

#include <signal.h>

namespace quenda_tool {

class StopRequest {
 public:
  // Installs the handlers; the previous ones come back with the destructor.
  StopRequest();
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // Becomes readable when a signal arrived.
  int wake_fd() const;
  // A datagram socket that the handler also sends one byte on, so that a loop blocked in a
  // receive on its peer wakes at once; -1 for none. The caller keeps it open while it is set.
  void also_wake(int datagram_fd);
  // The signal that asked to stop, or 0.
  int signal_number() const;
  bool requested() const { return signal_number() != 0; }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

}  // namespace quenda_tool

#endif
