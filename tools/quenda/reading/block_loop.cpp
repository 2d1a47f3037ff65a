// SPDX-License-Identifier: MIT
#include "reading/block_loop.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <thread>

#include "reading/run_account.h"
#include "support/error_codes.h"
#include "support/format.h"
#include "support/saturated_time.h"
#include "support/stop_request.h"

namespace quenda_tool {
namespace {

using Clock = std::chrono::steady_clock;

// The sinks read the card's layout, little-endian 16-bit codes; on a little-endian host the
// C++ API's block words are exactly those bytes.
static_assert(std::endian::native == std::endian::little, "the tool reads blocks in place");
const std::uint8_t* sample_bytes(const quenda::Block& block) {
  return reinterpret_cast<const std::uint8_t*>(block.data());
}

// Posts may be dropped (a full socket is a window that does not exist) or come late (the
// posting thread is scheduled like any other), so the loop also asks for ready blocks when
// no post came for about one block period, between 1 ms and kLongestIdleGap; the progress
// line is redrawn then too.
std::chrono::milliseconds wake_interval(const BlockLoopSettings& settings) {
  double ms = std::chrono::duration<double, std::milli>(settings.block_period).count();
  return std::chrono::milliseconds(
      static_cast<long>(std::clamp(ms, 1.0, static_cast<double>(kLongestIdleGap.count()))));
}

ProgressCounts progress_counts(const BlockLoopSettings& settings, const BlockLoopOutcome& o) {
  return {o.blocks_read, o.blocks_lost, settings.planned_blocks,
          o.blocks_read * settings.samples_per_block, o.last_block};
}

// Blocks that come faster than this are read in batches: after a wake-up the loop rests for
// the rest of this time, then takes the posts that came meanwhile and every ready block in
// one go. A wake-up costs the system far more than the read of a small block, and the card's
// ring holds many times this long; a post that finds the socket full is simply dropped. Not
// on Windows, whose sleeps last a timer tick (15.6 ms by default), not a millisecond.
constexpr Clock::duration kShortestWakeSpacing = std::chrono::milliseconds(1);
#ifdef _WIN32
constexpr bool kBatchFastBlocks = false;
#else
constexpr bool kBatchFastBlocks = true;
#endif

// Longer than any pass of the loop takes beyond its wait, however loaded the machine.
constexpr Clock::duration kLongestReaderAbsence = std::chrono::seconds(2);

class Reader {
 public:
  Reader(quenda::Acquisition& acquisition, const BlockLoopSettings& settings, BlockSink& sink,
         ProgressReport& progress, BlockLoopOutcome& outcome)
      : acquisition_(acquisition),
        settings_(settings),
        sink_(sink),
        progress_(progress),
        outcome_(outcome),
        account_(settings.planned_blocks) {}

  bool done() const { return account_.complete() || !sink_.wants_more(); }

  // Waits up to timeout for a block (a stop request ends the wait), then reads every block
  // that is ready; stops early at the planned count or a stop request. Returns when the wait
  // ended.
  Clock::time_point read_ready(const StopRequest& stop, std::chrono::milliseconds timeout) {
    std::optional<quenda::Block> block = acquisition_.wait_into(timeout, place());
    const Clock::time_point woke = Clock::now();
    while (block) {
      take(*block);  // a block read is always counted
      if (done() || stop.requested()) break;
      block = acquisition_.wait_into(std::chrono::milliseconds(0), place());
    }
    return woke;
  }

 private:
  std::uint16_t* place() {
    return sink_.samples_place(acquisition_.block_bytes() - sizeof(std::uint16_t));
  }

  void take(const quenda::Block& block) {
    outcome_.last_block = Clock::now();
    const std::optional<std::uint64_t> position =
        account_.take(block.position(), block.gap_exact());
    outcome_.blocks_read = account_.read();
    outcome_.blocks_lost = account_.lost();
    outcome_.uncertain_gaps = account_.uncertain_gaps();
    outcome_.positions = account_.positions();
    if (!position) return;  // past the planned end
    if (!block.gap_exact()) sink_.uncertain_gap(*position);
    sink_.take(*position, sample_bytes(block));
    progress_.update(progress_counts(settings_, outcome_));
  }

  quenda::Acquisition& acquisition_;
  const BlockLoopSettings& settings_;
  BlockSink& sink_;
  ProgressReport& progress_;
  BlockLoopOutcome& outcome_;
  RunAccount account_;
};

}  // namespace

BlockLoopSettings loop_settings(std::uint64_t planned_blocks, unsigned scans, unsigned channels,
                                double per_channel_rate) {
  BlockLoopSettings settings;
  settings.planned_blocks = planned_blocks;
  settings.samples_per_block = std::uint64_t{scans} * channels;
  const double block_period = per_channel_rate > 0 ? scans / per_channel_rate : 0;
  settings.block_period = std::chrono::duration<double>(block_period);
  settings.stall_limit = saturated_duration(std::max(5.0, 3 * block_period + 2));
  return settings;
}

void run_block_loop(quenda::Acquisition& acquisition, StopRequest& stop,
                    const BlockLoopSettings& settings, BlockSink& sink, ProgressReport& progress,
                    BlockLoopOutcome& outcome) {
  const StopRequest::Wakes wakes(stop, acquisition);
  Reader reader(acquisition, settings, sink, progress, outcome);
  Clock::time_point last_progress = Clock::now();
  Clock::time_point previous_pass = last_progress;
  const std::chrono::milliseconds wake = wake_interval(settings);
  const bool batched = kBatchFastBlocks && settings.block_period < kShortestWakeSpacing;
  while (!reader.done() && !stop.requested()) {
    std::uint64_t before = outcome.blocks_read + outcome.blocks_lost;
    const Clock::time_point woke = reader.read_ready(stop, wake);
    // A stop that ended the wait itself ends the run before anything else is done.
    if (stop.requested() && outcome.blocks_read + outcome.blocks_lost == before) break;
    Clock::time_point now = Clock::now();
    sink.idle(now);
    // A pass that came far later than the wait allows means this process was not running
    // (stopped by SIGSTOP or Ctrl-Z, say): the card had no chance to be seen, so its stall
    // is counted afresh.
    const bool was_stopped = now - previous_pass > wake + kLongestReaderAbsence;
    previous_pass = now;
    if (outcome.blocks_read + outcome.blocks_lost != before || was_stopped) {
      last_progress = now;
    } else if (now - last_progress > settings.stall_limit) {
      throw ToolFailure(format_text("no block came from the card for %.1f s",
                                    std::chrono::duration<double>(now - last_progress).count()));
    }
    progress.update(progress_counts(settings, outcome));
    // The rest ends within the millisecond; a stop signal that comes meanwhile is seen after.
    if (batched && !reader.done() && !stop.requested()) {
      std::this_thread::sleep_until(woke + kShortestWakeSpacing);
    }
  }
  outcome.stop_signal = stop.signal_number();
}

}  // namespace quenda_tool
