// SPDX-License-Identifier: MIT
// The positions of an acquisition's blocks and the count of blocks lost, from each block's
// header word (the card's block sequence number modulo 65536) and the time between reads.
//
// The header alone cannot tell a gap of n blocks from one of n + 65536: after a stall longer
// than 65536 block periods it wraps. The card's pace is known, so the time between two reads
// says roughly how many blocks the card made meanwhile, and of the counts the header allows
// (n, n + 65536, n + 2 x 65536, ...) the one that fits that time is taken. A block may have
// waited in the card's ring before it was read; the ring keeps the newest blocks, so a block
// is never older than the ring's length. The time is taken as uncertain by a pace tolerance,
// a scheduling slack and that age at both ends. The card hands a block over at some moment
// of its read: the least time between two blocks runs from the end of the first read to the
// start of the second, the most from the start of the first to the end of the second, so a
// read that itself lasted long (its process stopped inside it, say) widens the range rather
// than moving it. When no count, or more than one, fits, the
// gap's size cannot be known: the step says so (exact false) and takes the least count that
// can be, so that every later position and the count lost are lower bounds, never a wrong
// exact number.
//
// Header-only, standard library only: the C++ API, the command-line tool and its live view
// use it; the Python package implements the same rule, and both are checked against one
// table of cases.
#ifndef QUENDA_BLOCK_SEQUENCE_HPP
#define QUENDA_BLOCK_SEQUENCE_HPP

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quenda {

class BlockSequence {
 public:
  // The blocks the card's ring is taken to hold at most when no larger ready count was seen.
  static constexpr double kRingBlocks = 4096;
  // How far the card's pace may be from the planned one, as a fraction.
  static constexpr double kPaceTolerance = 0.01;
  // How late a read's end may be seen after the card handed the block over.
  static constexpr double kSlackSeconds = 0.05;
  static constexpr double kWrap = 65536;

  struct Step {
    std::uint64_t skipped;  // blocks lost before this one (the least possible when not exact)
    bool exact;
  };

  // block_seconds: the card's time for one block (scans / per-channel rate); at 0 or less
  // the pace is unknown and no gap that could have wrapped is exact.
  explicit BlockSequence(double block_seconds = 0) noexcept : block_seconds_(block_seconds) {}

  // The rule for one gap: the header difference low_bits (0..65535), the least and the most
  // seconds between the card's handing over of the two blocks, the card's time per block and
  // the ring's length in blocks.
  static Step resolve(std::uint16_t low_bits, double least_seconds, double most_seconds,
                      double block_seconds, double ring_blocks) noexcept {
    const double low = low_bits;
    if (!(block_seconds > 0) || !std::isfinite(block_seconds) || !(least_seconds >= 0) ||
        !(most_seconds >= least_seconds) || !std::isfinite(most_seconds))
      return {low_bits, false};
    // Blocks made between the two hand-overs; the gap is that less one, give or take the age
    // of either block in the ring.
    const double slack = kSlackSeconds / block_seconds + 1;
    const double least =
        least_seconds / block_seconds * (1 - kPaceTolerance) - 1 - ring_blocks - slack;
    const double most =
        most_seconds / block_seconds * (1 + kPaceTolerance) - 1 + ring_blocks + slack;
    if (!(most < 1e18)) return {low_bits, false};
    const double wraps = least > low ? std::ceil((least - low) / kWrap) : 0;
    const double first = low + wraps * kWrap;    // the least count the header and time allow
    if (first > most) return {low_bits, false};  // none fits: only the header's count is sure
    return {static_cast<std::uint64_t>(first), first + kWrap > most};
  }

  // Takes the next block read. seconds: from the end of the previous block's read (of the
  // start, for the first block) to the end of this one; ready: the card's ready count
  // (QueryBuf) this read came from, 0 when not known; read_seconds: how long this read (the
  // driver call alone) lasted. Returns the block's position in the run.
  std::uint64_t take(std::uint16_t header, double seconds, std::uint32_t ready = 0,
                     double read_seconds = 0) noexcept {
    ring_ = std::max(ring_, static_cast<double>(ready));
    read_seconds = std::clamp(read_seconds, 0.0, std::max(seconds, 0.0));
    const auto low_bits = static_cast<std::uint16_t>(header - static_cast<std::uint16_t>(next_));
    const Step step = resolve(low_bits, seconds - read_seconds, seconds + previous_read_seconds_,
                              block_seconds_, ring_);
    previous_read_seconds_ = read_seconds;
    last_exact_ = step.exact;
    if (!step.exact) ++uncertain_gaps_;
    lost_ += step.skipped;
    const std::uint64_t position = next_ + step.skipped;
    next_ = position + 1;
    return position;
  }

  // How long the call that started the run lasted: the first block's gap is counted from its
  // end, and may have begun at its start.
  void started(double start_seconds) noexcept {
    previous_read_seconds_ = std::max(start_seconds, 0.0);
  }

  // Blocks lost so far: exact while lost_exact(), else the least possible.
  std::uint64_t lost() const noexcept { return lost_; }
  bool lost_exact() const noexcept { return uncertain_gaps_ == 0; }
  // Whether the gap before the block last taken was known exactly.
  bool last_gap_exact() const noexcept { return last_exact_; }
  // Gaps whose size could not be known.
  std::uint64_t uncertain_gaps() const noexcept { return uncertain_gaps_; }
  // Blocks read plus blocks lost so far.
  std::uint64_t positions() const noexcept { return next_; }

 private:
  double block_seconds_;
  double ring_ = kRingBlocks;
  std::uint64_t next_ = 0;
  std::uint64_t lost_ = 0;
  std::uint64_t uncertain_gaps_ = 0;
  double previous_read_seconds_ = 0;  // the last read's own length (the start's, at first)
  bool last_exact_ = true;
};

}  // namespace quenda

#endif
