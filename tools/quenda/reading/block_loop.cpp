#include "reading/block_loop.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "notify/notify_window.h"
#include "quenda.h"
#include "quenda_bytes.hpp"
#include "reading/run_account.h"
#include "support/error_codes.h"
#include "support/format.h"
#include "support/stop_request.h"

namespace quenda_tool {

using quenda::le16;
namespace {

using Clock = std::chrono::steady_clock;

// Posts may be dropped (a full socket is a window that does not exist) or come late (the
// posting thread is scheduled like any other), so the loop also asks for ready blocks when
// no post came for about one block period, between 1 ms and kLongestIdleGap; the progress
// line is redrawn then too.
int wake_interval_ms(const BlockLoopSettings& settings) {
  double ms = std::chrono::duration<double, std::milli>(settings.block_period).count();
  return static_cast<int>(std::clamp(ms, 1.0, static_cast<double>(kLongestIdleGap.count())));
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

class Reader {
 public:
  Reader(std::vector<std::uint8_t>& block, const BlockLoopSettings& settings, BlockSink& sink,
         ProgressLine& progress, BlockLoopOutcome& outcome)
      : block_(block),
        settings_(settings),
        sink_(sink),
        progress_(progress),
        outcome_(outcome),
        account_(settings.planned_blocks) {}

  bool done() const { return account_.complete() || !sink_.wants_more(); }

  // Reads every block that is ready; stops early at the planned count or a stop request.
  void read_ready(const StopRequest& stop) {
    while (!done() && !stop.requested()) {
      std::uint16_t ready = QueryBuf();
      if (ready == 0) {
        if (GetLastADError() != ERR_NONE) throw_last_error("QueryBuf");
        return;
      }
      for (std::uint16_t i = 0; i < ready && !done() && !stop.requested(); ++i) read_one();
    }
  }

 private:
  void read_one() {
    if (!ADResult(block_.data())) throw_last_error("ADResult");
    outcome_.last_block = Clock::now();
    const std::optional<std::uint64_t> position = account_.take(le16(block_.data()));
    outcome_.blocks_read = account_.read();
    outcome_.blocks_lost = account_.lost();
    if (!position) return;  // past the planned end
    sink_.take(*position, block_.data());
    progress_.update(progress_counts(settings_, outcome_));
  }

  std::vector<std::uint8_t>& block_;
  const BlockLoopSettings& settings_;
  BlockSink& sink_;
  ProgressLine& progress_;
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
  settings.stall_limit = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::max(5.0, 3 * block_period + 2)));
  return settings;
}

void run_block_loop(NotifyWindow& window, StopRequest& stop, std::vector<std::uint8_t>& block,
                    const BlockLoopSettings& settings, BlockSink& sink, ProgressLine& progress,
                    BlockLoopOutcome& outcome) {
  Reader reader(block, settings, sink, progress, outcome);
  Clock::time_point last_progress = Clock::now();
  const int wake_ms = wake_interval_ms(settings);
  const bool batched = kBatchFastBlocks && settings.block_period < kShortestWakeSpacing;
  while (!reader.done() && !stop.requested()) {
    window.wait(stop, wake_ms);
    if (stop.requested()) break;
    const Clock::time_point woke = Clock::now();
    std::uint64_t before = outcome.blocks_read + outcome.blocks_lost;
    reader.read_ready(stop);
    Clock::time_point now = Clock::now();
    sink.idle(now);
    if (outcome.blocks_read + outcome.blocks_lost != before) {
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
