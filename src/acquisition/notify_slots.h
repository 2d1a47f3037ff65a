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

// Whether a read that found the slot's sequence at before, took the copy published then and
// found the sequence at after got one whole entry. The copy taken is written again only by
// the write after the one in progress at before (if any), which begins at (before | 1) + 2;
// a writer that is merely slow never makes a read retry.
constexpr bool read_was_whole(std::uint32_t before, std::uint32_t after) {
  return after - (before & ~1u) <= 2;
}

}  // namespace quenda
