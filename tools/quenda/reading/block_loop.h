// SPDX-License-Identifier: MIT
// The event-driven read loop over the C++ API's acquisition: wait for a block (a post to its
// notification window, or a stop signal that wakes it), then read every block the card has
// ready, until the run has its planned blocks.
#ifndef QUENDA_TOOL_BLOCK_LOOP_H
#define QUENDA_TOOL_BLOCK_LOOP_H

#include <chrono>
#include <cstdint>
#include <vector>

#include "quenda.hpp"

namespace quenda_tool {

class StopRequest;

struct ProgressCounts {
  std::uint64_t blocks_read = 0;
  std::uint64_t blocks_lost = 0;
  std::uint64_t planned_blocks = 0;  // 0: a run without a planned end
  std::uint64_t samples = 0;
  std::chrono::steady_clock::time_point last_block{};  // when the last block was read
};

// Where the loop reports its progress (the terminal's progress line, output/progress_line.h).
class ProgressReport {
 public:
  virtual ~ProgressReport() = default;
  // After each block and each pass of the loop.
  virtual void update(const ProgressCounts& counts) = 0;
};

// The loop calls its sink's idle at least this often.
constexpr std::chrono::milliseconds kLongestIdleGap{100};
// What a stream's reader is promised: buffered output goes out at least this often.
constexpr std::chrono::milliseconds kLongestStreamGap{250};

// When idle should pass the buffered output on: once kLongestStreamGap less the longest gap
// between idle calls has gone since the last time, so that no gap exceeds kLongestStreamGap.
class PassOnSchedule {
 public:
  explicit PassOnSchedule(std::chrono::steady_clock::time_point start) : last_(start) {}
  bool due(std::chrono::steady_clock::time_point now) {
    if (now - last_ < kLongestStreamGap - kLongestIdleGap) return false;
    last_ = now;
    return true;
  }

 private:
  std::chrono::steady_clock::time_point last_;
};

class BlockSink {
 public:
  virtual ~BlockSink() = default;
  // One block read: its samples, scan after scan, as the card's little-endian 16-bit codes;
  // position counts blocks from the start of the run, lost ones included.
  virtual void take(std::uint64_t position, const std::uint8_t* samples) = 0;
  // Where the next block's samples (samples_bytes) may be read straight to, so that take()
  // finds them where it would copy them; the word before it is lent for the header and put
  // back. nullptr: into the acquisition's own buffer.
  virtual std::uint16_t* samples_place(std::size_t) { return nullptr; }
  // Called on every pass of the loop (at least every kLongestIdleGap), after the blocks
  // ready.
  virtual void idle(std::chrono::steady_clock::time_point now) = 0;
  // Called before take() when the gap before the block at position could not be measured:
  // position and every later one are the least they can be (see quenda::BlockSequence).
  virtual void uncertain_gap(std::uint64_t /*position*/) {}
  // False once the sink can take no more (its output ended): the run then ends.
  virtual bool wants_more() const { return true; }
};

struct BlockLoopSettings {
  std::uint64_t planned_blocks = 1;  // 0: until a stop signal or the sink's end
  std::uint64_t samples_per_block = 1;
  // The time the card takes for one block, from the planned rate.
  std::chrono::duration<double> block_period = std::chrono::milliseconds(100);
  // A card that delivers nothing for this long has stalled: the run fails.
  std::chrono::steady_clock::duration stall_limit = std::chrono::seconds(5);
};

// The settings for a run of planned_blocks (0: no planned end) blocks of scans scans over
// channels channels at per_channel_rate scans a second: a card is taken as stalled after
// three block periods and two seconds, and never sooner than five seconds.
BlockLoopSettings loop_settings(std::uint64_t planned_blocks, unsigned scans, unsigned channels,
                                double per_channel_rate);

struct BlockLoopOutcome {
  std::uint64_t blocks_read = 0;
  std::uint64_t blocks_lost = 0;
  // Gaps whose size could not be known: blocks_lost is then the least possible.
  std::uint64_t uncertain_gaps = 0;
  // The blocks the card made up to the last one read, also past the planned end.
  std::uint64_t positions = 0;
  int stop_signal = 0;  // the signal that ended the run early, or 0
  std::chrono::steady_clock::time_point last_block{};
};

// Reads the blocks of acquisition and hands each to sink; a stop request wakes its wait.
// Throws CallFailed when a read is refused and ToolFailure when the card stalls; outcome
// keeps what was done.
void run_block_loop(quenda::Acquisition& acquisition, StopRequest& stop,
                    const BlockLoopSettings& settings, BlockSink& sink, ProgressReport& progress,
                    BlockLoopOutcome& outcome);

}  // namespace quenda_tool

#endif
