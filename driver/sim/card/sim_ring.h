// The ready blocks of an acquisition: a bounded ring, oldest first. When it is full, a new
// block pushes out the oldest, which is counted as lost; the sequence numbers of the blocks
// that remain show the gap. The storage of blocks taken out is kept for the next ones, so a
// running acquisition allocates nothing once the ring has filled or the reader keeps up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace quenda::sim {

struct Block {
  std::uint32_t sequence = 0;  // counts every block produced since the start
  std::uint64_t end_tick = 0;  // the sample clock at the end of the block's last scan
  std::size_t size = 0;        // bytes: the Header word, then the samples
  std::unique_ptr<std::uint8_t[]> bytes;

  std::uint8_t* data() { return bytes.get(); }
  const std::uint8_t* data() const { return bytes.get(); }
};

class BlockRing {
 public:
  explicit BlockRing(std::size_t capacity = 1) : capacity_(capacity) {}

  // Empties the ring for blocks of block_bytes each, at most capacity of them.
  void reset(std::size_t capacity, std::size_t block_bytes);
  // A block of the ring's size whose bytes are left as they are (the caller writes them all):
  // the storage of a block taken out earlier, or new storage.
  Block take_storage();
  void push(Block block);
  std::size_t ready() const { return blocks_.size(); }
  const Block& oldest() const { return blocks_.front(); }
  const Block& newest() const { return blocks_.back(); }
  void drop_oldest();
  // Keeps only the newest block.
  void drop_all_but_newest();
  std::uint64_t lost() const { return lost_; }

 private:
  void recycle(Block&& block);

  std::size_t capacity_;
  std::size_t block_bytes_ = 0;
  std::deque<Block> blocks_;
  std::vector<Block> spare_;
  std::uint64_t lost_ = 0;
};

}  // namespace quenda::sim
