// SPDX-License-Identifier: MIT
#include "sim/card/sim_ring.h"

#include "sim/card/sim_memory.h"

namespace quenda::sim {

void BlockRing::release() {
  while (count_ > 0) drop_oldest();
  for (std::size_t i = 0; i < spare_count_; ++i) {
    qm_card_release(spares_[i]);
    spares_[i] = nullptr;
  }
  spare_count_ = 0;
  head_ = 0;
  held_ = 0;
}

void BlockRing::reset(std::size_t capacity, std::size_t block_bytes) {
  release();
  capacity_ = capacity < 1 ? 1 : (capacity > kMaxRingBlocks ? kMaxRingBlocks : capacity);
  block_bytes_ = block_bytes;
  lost_ = 0;
}

std::uint8_t* BlockRing::take_storage() {
  if (spare_count_ > 0) return spares_[--spare_count_];
  // Default-initialised memory: no zero-fill of bytes that the card writes anyway.
  auto* bytes = static_cast<std::uint8_t*>(qm_card_allocate(block_bytes_));
  if (bytes != nullptr) ++held_;
  return bytes;
}

void BlockRing::give_back(std::uint8_t* bytes) {
  if (bytes == nullptr) return;
  if (spare_count_ < sizeof spares_ / sizeof spares_[0]) {
    spares_[spare_count_++] = bytes;
  } else {
    qm_card_release(bytes);  // cannot happen with one block filled at a time; kept safe
    --held_;
  }
}

void BlockRing::push(const Block& block) {
  if (count_ == capacity_) {
    drop_oldest();
    ++lost_;
  }
  ready_[(head_ + count_) % kMaxRingBlocks] = block;
  ++count_;
}

void BlockRing::drop_oldest() {
  Block& block = ready_[head_];
  give_back(block.bytes);
  block.bytes = nullptr;
  head_ = (head_ + 1) % kMaxRingBlocks;
  --count_;
}

void BlockRing::drop_all_but_newest() {
  while (count_ > 1) drop_oldest();
}

}  // namespace quenda::sim
