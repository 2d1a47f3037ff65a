// SPDX-License-Identifier: MIT
#include "scope/connection_slots.h"

#include <algorithm>

namespace quenda_tool {

bool ConnectionSlots::admit(SlotHolder& holder) {
  const auto strangers = static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.trusted; }));
  const bool full = entries_.size() >= capacity_;
  if (full || strangers + kept_for_pages_ >= capacity_) {
    Entry* victim = longest_waiting(false);
    // Only when every slot is taken may a page's idle connection go, and then the oldest.
    if (victim == nullptr && full) victim = longest_waiting(true);
    if (victim == nullptr) return false;
    SlotHolder* evicted = victim->holder;
    entries_.erase(entries_.begin() + (victim - entries_.data()));
    evicted->evict();
  }
  entries_.push_back({&holder, false, true, ++waits_});
  return true;
}

void ConnectionSlots::waiting(SlotHolder& holder) {
  if (Entry* e = find(holder)) {
    e->waiting = true;
    e->since = ++waits_;
  }
}

void ConnectionSlots::busy(SlotHolder& holder) {
  if (Entry* e = find(holder)) e->waiting = false;
}

void ConnectionSlots::trust(SlotHolder& holder) {
  if (Entry* e = find(holder)) e->trusted = true;
}

bool ConnectionSlots::trusted(const SlotHolder& holder) const {
  const Entry* e = find(holder);
  return e != nullptr && e->trusted;
}

void ConnectionSlots::leave(const SlotHolder& holder) {
  std::erase_if(entries_, [&holder](const Entry& e) { return e.holder == &holder; });
}

ConnectionSlots::Entry* ConnectionSlots::find(const SlotHolder& holder) {
  auto at = std::find_if(entries_.begin(), entries_.end(),
                         [&holder](const Entry& e) { return e.holder == &holder; });
  return at == entries_.end() ? nullptr : &*at;
}

const ConnectionSlots::Entry* ConnectionSlots::find(const SlotHolder& holder) const {
  return const_cast<ConnectionSlots*>(this)->find(holder);
}

ConnectionSlots::Entry* ConnectionSlots::longest_waiting(bool trusted) {
  Entry* oldest = nullptr;
  for (Entry& e : entries_) {
    if (e.waiting && e.trusted == trusted && (oldest == nullptr || e.since < oldest->since)) {
      oldest = &e;
    }
  }
  return oldest;
}

}  // namespace quenda_tool
