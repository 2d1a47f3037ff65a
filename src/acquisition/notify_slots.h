// SPDX-License-Identifier: MIT
// Whole-entry access to the notification slots of the library state, and the hand-over
// between the notification thread's posts and RegisterNotify.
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
// makes one library call at a time). Returns once no post of the entry it replaced is in
// progress any more: from then on nothing posts to the slot's previous window, so the caller
// may close it (and its descriptor number may name another socket). It waits only while a
// post that began before the new entry was published is still under way (microseconds, the
// time of one post), and takes no lock: it watches the poster's counter below.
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

// The notification thread's post of one slot: begin_slot_post marks a post of the slot as
// under way, then reads the entry; end_slot_post, once the post was made or skipped, clears
// the mark. One thread posts at a time (the notification thread).
NotifyTarget begin_slot_post(std::uint32_t index);
void end_slot_post(std::uint32_t index);

// For tests: how many times a write_notify_slot has had to wait for a post under way.
std::uint32_t notify_slot_waits();

}  // namespace quenda
