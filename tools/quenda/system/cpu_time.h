// The processor time of the calling thread, for the run summary's cost per sample.
#ifndef QUENDA_TOOL_SYSTEM_CPU_TIME_H
#define QUENDA_TOOL_SYSTEM_CPU_TIME_H

namespace quenda_tool {

// User and system time of the calling thread in seconds; 0 when the system cannot tell.
double this_thread_cpu_seconds();

}  // namespace quenda_tool

#endif
