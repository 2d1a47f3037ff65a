#include "acquisition/notify_slots.h"

#include "core/library_state.h"

namespace quenda {
namespace {

NotifyEntry& published_copy(NotifySlot& slot, std::uint32_t sequence) {
  return slot.Copies[(sequence >> 1) & 1];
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

}  // namespace quenda
