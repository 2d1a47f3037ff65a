#include <windows.h>

#include <cstdio>

#include "system/scheduling.h"

namespace quenda_tool {

// The high priority class for the process (every thread's base priority rises with it) and
// the highest priority of that class for the reading thread. The real-time class is left
// alone: without the privilege Windows quietly gives the high class instead, and with it the
// tool could starve the system's own input handling.
void ask_for_realtime_scheduling() {
  if (!SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS) ||
      !SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST)) {
    std::fprintf(stderr, "quenda: --realtime: error %lu; running with normal priority\n",
                 GetLastError());
  }
}

}  // namespace quenda_tool
