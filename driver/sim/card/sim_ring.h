// The ready blocks of an acquisition: a bounded ring, oldest first. When it is full, a new
// block pushes out the oldest, which is counted as lost; the sequence numbers of the blocks
// that remain show the gap.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace quenda::sim {

struct Block {
  std::uint32_t sequence = 0;      // counts every block produced since the start
  std::uint64_t end_tick = 0;      // the sample clock at the end of the block's last scan
  std::vector<std::uint8_t> data;  // Header word, then the samples
};

class BlockRing {
 public:
  explicit BlockRing(std::size_t capacity = 1) : capacity_(capacity) {}

  void reset(std::size_t capacity);
  void push(Block block);
  std::size_t ready() const { return blocks_.size(); }
  const Block& oldest() const { return blocks_.front(); }
  const Block& newest() const { return blocks_.back(); }
  void drop_oldest() { blocks_.pop_front(); }
  // Keeps only the newest block.
  void drop_all_but_newest();
  std::uint64_t lost() const { return lost_; }

 private:
  std::size_t capacity_;
  std::deque<Block> blocks_;
  std::uint64_t lost_ = 0;
};

}  // namespace quenda::sim
