#include "reading/block_loop.h"

#include <algorithm>

#include "notify/notify_window.h"
#include "quenda.h"
#include "reading/stop_request.h"
#include "support/error_codes.h"
#include "support/format.h"
#include "support/le_bytes.h"

namespace quenda_tool {
namespace {

using Clock = std::chrono::steady_clock;

// Posts may be dropped (a full socket is a window that does not exist) or come late (the
// posting thread is scheduled like any other), so the loop also asks for ready blocks when
// no post came for about one block period, between 1 and 100 ms; the progress line is
// redrawn then too.
int wake_interval_ms(const BlockLoopSettings& settings) {
  double ms = std::chrono::duration<double, std::milli>(settings.block_period).count();
  return static_cast<int>(std::clamp(ms, 1.0, 100.0));
}

class Reader {
 public:
  Reader(std::vector<std::uint8_t>& block, const BlockLoopSettings& settings, BlockSink& sink,
         ProgressLine& progress, BlockLoopOutcome& outcome)
      : block_(block), settings_(settings), sink_(sink), progress_(progress), outcome_(outcome) {}

  bool done() const { return sequence_.positions() >= settings_.planned_blocks; }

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
    std::uint64_t position = sequence_.take(le16(block_.data()));
    if (position >= settings_.planned_blocks) {
      // A gap that runs past the end of the run: every planned position not read was lost.
      outcome_.blocks_lost = settings_.planned_blocks - outcome_.blocks_read;
      return;
    }
    outcome_.blocks_lost = sequence_.lost();
    ++outcome_.blocks_read;
    sink_.take(position, block_.data());
    progress_.update({outcome_.blocks_read, outcome_.blocks_lost, settings_.planned_blocks,
                      outcome_.blocks_read * settings_.samples_per_block});
  }

  std::vector<std::uint8_t>& block_;
  const BlockLoopSettings& settings_;
  BlockSink& sink_;
  ProgressLine& progress_;
  BlockLoopOutcome& outcome_;
  BlockSequence sequence_;
};

}  // namespace

void run_block_loop(NotifyWindow& window, StopRequest& stop, std::vector<std::uint8_t>& block,
                    const BlockLoopSettings& settings, BlockSink& sink, ProgressLine& progress,
                    BlockLoopOutcome& outcome) {
  Reader reader(block, settings, sink, progress, outcome);
  Clock::time_point last_progress = Clock::now();
  const int wake_ms = wake_interval_ms(settings);
  while (!reader.done() && !stop.requested()) {
    window.wait(stop, wake_ms);
    if (stop.requested()) break;
    window.drain();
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
    progress.update({outcome.blocks_read, outcome.blocks_lost, settings.planned_blocks,
                     outcome.blocks_read * settings.samples_per_block});
  }
  outcome.stop_signal = stop.signal_number();
}

}  // namespace quenda_tool
