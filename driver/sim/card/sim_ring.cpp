#include "sim/card/sim_ring.h"

#include <algorithm>

namespace quenda::sim {
namespace {

// Spare storage kept: enough for a reader that takes a batch of small blocks at a time, and
// little memory for big blocks.
constexpr std::size_t kMaxSpare = 64;
constexpr std::size_t kMaxSpareBytes = 4u << 20;

}  // namespace

void BlockRing::reset(std::size_t capacity, std::size_t block_bytes) {
  capacity_ = std::max<std::size_t>(capacity, 1);
  block_bytes_ = block_bytes;
  blocks_.clear();
  spare_.clear();
  lost_ = 0;
}

Block BlockRing::take_storage() {
  Block block;
  if (!spare_.empty()) {
    block = std::move(spare_.back());
    spare_.pop_back();
  } else {
    // Default-initialised: no zero-fill of bytes that the card writes anyway.
    block.bytes.reset(new std::uint8_t[block_bytes_]);
    block.size = block_bytes_;
  }
  return block;
}

void BlockRing::recycle(Block&& block) {
  if (block.size != block_bytes_ || spare_.size() >= kMaxSpare) return;
  if ((spare_.size() + 1) * block_bytes_ > kMaxSpareBytes && !spare_.empty()) return;
  spare_.push_back(std::move(block));
}

void BlockRing::push(Block block) {
  while (blocks_.size() >= capacity_) {
    recycle(std::move(blocks_.front()));
    blocks_.pop_front();
    ++lost_;
  }
  blocks_.push_back(std::move(block));
}

void BlockRing::drop_oldest() {
  recycle(std::move(blocks_.front()));
  blocks_.pop_front();
}

void BlockRing::drop_all_but_newest() {
  while (blocks_.size() > 1) drop_oldest();
}

}  // namespace quenda::sim
