// Real-time scheduling for an acquisition that must keep up on a busy machine.
#ifndef QUENDA_TOOL_SYSTEM_SCHEDULING_H
#define QUENDA_TOOL_SYSTEM_SCHEDULING_H

namespace quenda_tool {

// Raises this thread and the threads started after it (the output writer, and the library's
// and the card's threads at the start) to real-time scheduling, so that other work does not
// keep the reader away from the card's ring for longer than the ring lasts. Where that is
// not permitted, says so on stderr and the run goes on with normal scheduling.
void ask_for_realtime_scheduling();

}  // namespace quenda_tool

#endif
