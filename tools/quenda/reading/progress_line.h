// The live progress line of an acquisition, drawn on stderr only when stderr is a terminal
// that is not also where the samples go (they would mix on the screen).
#ifndef QUENDA_TOOL_PROGRESS_LINE_H
#define QUENDA_TOOL_PROGRESS_LINE_H

#include <chrono>
#include <cstdint>
#include <string>

namespace quenda_tool {

struct ProgressCounts {
  std::uint64_t blocks_read = 0;
  std::uint64_t blocks_lost = 0;
  std::uint64_t planned_blocks = 0;  // 0: a run without a planned end
  std::uint64_t samples = 0;
  std::chrono::steady_clock::time_point last_block{};  // when the last block was read
};

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // block_period: the card's time for one block, from the planned rate. enabled: whether to
  // draw at all (see progress_wanted).
  ProgressLine(Clock::time_point start, std::chrono::duration<double> block_period, bool enabled);
  // Redraws the line, at most ten times a second.
  void update(const ProgressCounts& counts);
  // Ends the line so that the summary starts on a fresh one.
  void finish();

  // The text of the line at now; the remaining time it shows never rises from one line to
  // the next.
  std::string text(const ProgressCounts& counts, Clock::time_point now);

 private:
  bool enabled_;
  bool drawn_ = false;
  Clock::time_point start_;
  double block_seconds_;
  double last_remaining_ = -1;
  Clock::time_point last_draw_{};
};

// Whether the progress line belongs on stderr: a terminal, and not the one the samples go to.
bool progress_wanted(bool samples_to_standard_output);

}  // namespace quenda_tool

#endif
