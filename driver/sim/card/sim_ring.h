// The ready blocks of an acquisition: a bounded ring, oldest first. When it is full, a new
// block pushes out the oldest, which is counted as lost; the sequence numbers of the blocks
// that remain show the gap. Each slot's storage is taken from the host the first time the
// slot is used and kept until the ring is reset, so a running acquisition takes no memory once
// the ring has gone round.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenda::sim {

// The most blocks a ring holds (the buffers setting's limit).
inline constexpr std::size_t kMaxRingBlocks = 4096;

struct Block {
  std::uint32_t sequence = 0;     // counts every block produced since the start
  std::uint64_t end_tick = 0;     // the sample clock at the end of the block's last scan
  std::uint8_t* bytes = nullptr;  // the Header word, then the samples: block_bytes of them

  std::uint8_t* data() { return bytes; }
  const std::uint8_t* data() const { return bytes; }
};

class BlockRing {
 public:
  BlockRing() = default;
  ~BlockRing() { release(); }
  BlockRing(const BlockRing&) = delete;
  BlockRing& operator=(const BlockRing&) = delete;

  // Empties the ring for blocks of block_bytes each, at most capacity (1..kMaxRingBlocks) of
  // them, and gives back the storage of the last acquisition.
  void reset(std::size_t capacity, std::size_t block_bytes);
  void release();
  std::size_t block_bytes() const { return block_bytes_; }

  // The slot the next block is filled into, outside the ring; nullptr when the host has no
  // memory for it. push() puts it into the ring.
  Block* next();
  void push();

  std::size_t ready() const { return count_; }
  const Block& oldest() const { return slots_[head_]; }
  const Block& newest() const { return slots_[(head_ + count_ - 1) % slots()]; }
  void drop_oldest();
  // Keeps only the newest block.
  void drop_all_but_newest();
  std::uint64_t lost() const { return lost_; }

 private:
  std::size_t slots() const { return capacity_ + 1; }

  Block slots_[kMaxRingBlocks + 1];
  std::size_t capacity_ = 1;
  std::size_t block_bytes_ = 0;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::uint64_t lost_ = 0;
};

}  // namespace quenda::sim
