// SPDX-License-Identifier: MIT
// The ready blocks of an acquisition: a bounded queue, oldest first. When it is full, a new
// block pushes out the oldest, which is counted as lost; the sequence numbers of the blocks
// that remain show the gap.
//
// Block storage is taken from the host when no spare one is at hand and kept until the ring is
// reset. A block read or pushed out gives its storage back to a stack of spares, and the next
// block takes the one given back last: while the reader keeps up, the card cycles through the
// same two or three warm buffers, and the ring holds more storage only when blocks pile up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenda::sim {

// The most blocks a ring holds (the buffers setting's limit).
inline constexpr std::size_t kMaxRingBlocks = 4096;

struct Block {
  std::uint64_t sequence = 0;     // counts every block produced since the start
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
  std::size_t capacity() const { return capacity_; }

  // Storage for the next block, outside the ring: the spare given back last, or new storage
  // from the host; nullptr when the host has none. The caller fills it and push()es it, or
  // gives it back with give_back().
  std::uint8_t* take_storage();
  void give_back(std::uint8_t* bytes);
  void push(const Block& block);

  std::size_t ready() const { return count_; }
  const Block& oldest() const { return ready_[head_]; }
  const Block& newest() const { return ready_[(head_ + count_ - 1) % kMaxRingBlocks]; }
  void drop_oldest();
  // Keeps only the newest block.
  void drop_all_but_newest();
  std::uint64_t lost() const { return lost_; }
  // Blocks made and pushed out without ever being stored (see Acquisition::skip_behind).
  void count_lost(std::uint64_t blocks) { lost_ += blocks; }
  // The block buffers taken from the host since the reset, all still held by the ring.
  std::size_t storage_held() const { return held_; }

 private:
  Block ready_[kMaxRingBlocks];
  // Storage not in use, the one given back last on top; with the blocks in ready_ and one
  // being filled, never more than kMaxRingBlocks + 1.
  std::uint8_t* spares_[kMaxRingBlocks + 1] = {};
  std::size_t spare_count_ = 0;
  std::size_t capacity_ = 1;
  std::size_t block_bytes_ = 0;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::size_t held_ = 0;
  std::uint64_t lost_ = 0;
};

}  // namespace quenda::sim
