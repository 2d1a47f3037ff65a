// Whole-entry access to the notification slots of the library state.
#pragma once

#include <cstdint>

namespace quenda {

struct NotifyTarget {
  std::intptr_t window;
  std::uint32_t message;
  std::uintptr_t w_param;
  std::intptr_t l_param;
};

// Replaces slot index (0..3) with target. One writer per slot at a time (the application
// makes one library call at a time).
void write_notify_slot(std::uint32_t index, const NotifyTarget& target);

// The entry of slot index as one RegisterNotify left it: never a mix of two. Never waits
// for a writer: while one writes, the entry before that write is read.
NotifyTarget read_notify_slot(std::uint32_t index);

}  // namespace quenda
