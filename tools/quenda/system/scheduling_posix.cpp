#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system/scheduling.h"

namespace quenda_tool {

// SCHED_FIFO for the process: the threads started later inherit it.
void ask_for_realtime_scheduling() {
  sched_param priority{};
  priority.sched_priority = 10;
  if (sched_setscheduler(0, SCHED_FIFO, &priority) != 0) {
    std::fprintf(stderr, "quenda: --realtime: %s; running with normal scheduling\n",
                 std::strerror(errno));
  }
}

}  // namespace quenda_tool
