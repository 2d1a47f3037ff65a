// SPDX-License-Identifier: MIT
#include "acquisition/notify_slots.h"

#include <atomic>

#include "core/library_state.h"
#include "platform/platform.h"

namespace quenda {
namespace {

// Posts of each slot, counted by the thread that posts: odd from before it reads the entry
// until its post is done. Only that thread stores it (a plain load and store, never reset,
// so that it stays even between posts whatever happens around a load); RegisterNotify only
// loads it. Internal to this file, beside the shared fields of the library state.
//
// Why this is enough, with every access sequentially consistent: the poster stores the odd
// value before it loads the slot's Sequence, and the writer stores the new Sequence before it
// loads this counter. So either the writer sees the odd value (and waits until it changes)
// or the poster's load comes after the new Sequence and it reads the new entry.
std::atomic<std::uint32_t> g_posts[kNotifySlotCount];
std::atomic<std::uint32_t> g_waits{0};

NotifyEntry& published_copy(NotifySlot& slot, std::uint32_t sequence) {
  return slot.Copies[(sequence >> 1) & 1];
}

// Waits until the post of slot index under way at the call (if any) is done.
void wait_for_post_under_way(std::uint32_t index) {
  const std::uint32_t posts = g_posts[index].load();
  if ((posts & 1) == 0) return;
  g_waits.fetch_add(1);
  while (g_posts[index].load() == posts) platform::thread_yield();
}

}  // namespace

void write_notify_slot(std::uint32_t index, const NotifyTarget& target) {
  NotifySlot& slot = state().NotifySlots[index];
  const std::uint32_t sequence = slot.Sequence.load();
  // Odd: the copy after the published one is being written; readers keep the published one.
  slot.Sequence.store(sequence + 1);
  NotifyEntry& next = published_copy(slot, sequence + 2);
  next.Window.store(target.window);
  next.Message.store(target.message);
  next.WParam.store(target.w_param);
  next.LParam.store(target.l_param);
  slot.Sequence.store(sequence + 2);
  wait_for_post_under_way(index);
}

NotifyTarget read_notify_slot(std::uint32_t index) {
  NotifySlot& slot = state().NotifySlots[index];
  for (;;) {
    const std::uint32_t before = slot.Sequence.load();
    NotifyEntry& entry = published_copy(slot, before);
    NotifyTarget target{entry.Window.load(), entry.Message.load(), entry.WParam.load(),
                        entry.LParam.load()};
    if (read_was_whole(before, slot.Sequence.load())) return target;
  }
}

NotifyTarget begin_slot_post(std::uint32_t index) {
  g_posts[index].store(g_posts[index].load() | 1);
  return read_notify_slot(index);
}

void end_slot_post(std::uint32_t index) {
  g_posts[index].store((g_posts[index].load() | 1) + 1);
}

std::uint32_t notify_slot_waits() {
  return g_waits.load();
}

}  // namespace quenda
