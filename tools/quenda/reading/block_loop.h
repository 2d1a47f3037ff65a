// The event-driven read loop: wait for a post to the notification window (or a stop
// signal), then read every block the card has ready, until the run has its planned blocks.
#ifndef QUENDA_TOOL_BLOCK_LOOP_H
#define QUENDA_TOOL_BLOCK_LOOP_H

#include <chrono>
#include <cstdint>
#include <vector>

#include "reading/block_sequence.h"
#include "reading/progress_line.h"

namespace quenda_tool {

class NotifyWindow;
class StopRequest;

class BlockSink {
 public:
  virtual ~BlockSink() = default;
  // One block read; position counts blocks from the start of the run, lost ones included.
  virtual void take(std::uint64_t position, const std::uint8_t* block) = 0;
  // Called on every pass of the loop (at least every 100 ms), after the blocks ready.
  virtual void idle(std::chrono::steady_clock::time_point now) = 0;
};

struct BlockLoopSettings {
  std::uint64_t planned_blocks = 1;
  std::uint64_t samples_per_block = 1;
  // The time the card takes for one block, from the planned rate.
  std::chrono::duration<double> block_period = std::chrono::milliseconds(100);
  // A card that delivers nothing for this long has stalled: the run fails.
  std::chrono::steady_clock::duration stall_limit = std::chrono::seconds(5);
};

struct BlockLoopOutcome {
  std::uint64_t blocks_read = 0;
  std::uint64_t blocks_lost = 0;
  int stop_signal = 0;  // the signal that ended the run early, or 0
  std::chrono::steady_clock::time_point last_block{};
};

// Reads into block (the start's block size) and hands each block to sink. Throws CallFailed
// when a read is refused and ToolFailure when the card stalls; outcome keeps what was done.
void run_block_loop(NotifyWindow& window, StopRequest& stop, std::vector<std::uint8_t>& block,
                    const BlockLoopSettings& settings, BlockSink& sink, ProgressLine& progress,
                    BlockLoopOutcome& outcome);

}  // namespace quenda_tool

#endif
