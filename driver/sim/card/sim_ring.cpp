#include "sim/card/sim_ring.h"

#include "sim/card/sim_memory.h"

namespace quenda::sim {

void BlockRing::release() {
  for (Block& slot : slots_) {
    qm_card_release(slot.bytes);
    slot.bytes = nullptr;
  }
  head_ = 0;
  count_ = 0;
}

void BlockRing::reset(std::size_t capacity, std::size_t block_bytes) {
  release();
  capacity_ = capacity < 1 ? 1 : (capacity > kMaxRingBlocks ? kMaxRingBlocks : capacity);
  block_bytes_ = block_bytes;
  lost_ = 0;
}

Block* BlockRing::next() {
  Block& slot = slots_[(head_ + count_) % slots()];
  // Default-initialised memory: no zero-fill of bytes that the card writes anyway.
  if (slot.bytes == nullptr)
    slot.bytes = static_cast<std::uint8_t*>(qm_card_allocate(block_bytes_));
  return slot.bytes != nullptr ? &slot : nullptr;
}

void BlockRing::push() {
  if (count_ == capacity_) {
    drop_oldest();
    ++lost_;
  }
  ++count_;
}

void BlockRing::drop_oldest() {
  head_ = (head_ + 1) % slots();
  --count_;
}

void BlockRing::drop_all_but_newest() {
  while (count_ > 1) drop_oldest();
}

}  // namespace quenda::sim
