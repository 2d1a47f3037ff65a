// Follows the blocks' Header words, the card's block sequence number modulo 65536, and turns
// them into positions in the run and a count of blocks that never arrived.
#ifndef QUENDA_TOOL_BLOCK_SEQUENCE_H
#define QUENDA_TOOL_BLOCK_SEQUENCE_H

#include <cstdint>

namespace quenda_tool {

class BlockSequence {
 public:
  // The first block of a run carries sequence number 0; a first header above 0 means the
  // blocks before it were lost.
  // Takes the header of the next block read and returns the block's position in the run.
  // A run of exactly 65536 lost blocks cannot be seen in a 16-bit number and counts as none.
  std::uint64_t take(std::uint16_t header) {
    std::uint16_t expected = static_cast<std::uint16_t>(next_);
    std::uint16_t skipped = static_cast<std::uint16_t>(header - expected);
    lost_ += skipped;
    std::uint64_t position = next_ + skipped;
    next_ = position + 1;
    return position;
  }

  std::uint64_t lost() const { return lost_; }
  // Blocks read plus blocks lost so far.
  std::uint64_t positions() const { return next_; }

 private:
  std::uint64_t next_ = 0;
  std::uint64_t lost_ = 0;
};

}  // namespace quenda_tool

#endif
