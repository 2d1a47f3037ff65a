#include "sim/card/sim_ring.h"

#include <algorithm>

namespace quenda::sim {

void BlockRing::reset(std::size_t capacity) {
  capacity_ = std::max<std::size_t>(capacity, 1);
  blocks_.clear();
  lost_ = 0;
}

void BlockRing::push(Block block) {
  while (blocks_.size() >= capacity_) {
    blocks_.pop_front();
    ++lost_;
  }
  blocks_.push_back(std::move(block));
}

void BlockRing::drop_all_but_newest() {
  while (blocks_.size() > 1) blocks_.pop_front();
}

}  // namespace quenda::sim
