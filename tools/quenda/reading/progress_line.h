// The live progress line of an acquisition, drawn on stderr only when stderr is a terminal.
#ifndef QUENDA_TOOL_PROGRESS_LINE_H
#define QUENDA_TOOL_PROGRESS_LINE_H

#include <chrono>
#include <cstdint>

namespace quenda_tool {

struct ProgressCounts {
  std::uint64_t blocks_read = 0;
  std::uint64_t blocks_lost = 0;
  std::uint64_t planned_blocks = 0;
  std::uint64_t samples = 0;
};

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressLine(Clock::time_point start);
  // shown false: never drawn (a run that reports its progress elsewhere).
  ProgressLine(Clock::time_point start, bool shown);
  // Redraws the line, at most ten times a second.
  void update(const ProgressCounts& counts);
  // Ends the line so that the summary starts on a fresh one.
  void finish();

 private:
  void draw(const ProgressCounts& counts, Clock::time_point now);
  bool enabled_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point last_draw_{};
};

}  // namespace quenda_tool

#endif
