// SPDX-License-Identifier: MIT
// The live progress line of an acquisition, drawn on stderr only when stderr is a terminal
// that is not also where the samples go (they would mix on the screen): the block loop's
// progress report on the terminal.
#ifndef QUENDA_TOOL_PROGRESS_LINE_H
#define QUENDA_TOOL_PROGRESS_LINE_H

#include <chrono>
#include <cstdint>
#include <string>

#include "reading/block_loop.h"

namespace quenda_tool {

class ProgressLine : public ProgressReport {
 public:
  using Clock = std::chrono::steady_clock;

  // block_period: the card's time for one block, from the planned rate. enabled: whether to
  // draw at all (see progress_wanted).
  ProgressLine(Clock::time_point start, std::chrono::duration<double> block_period, bool enabled);
  // Redraws the line, at most ten times a second.
  void update(const ProgressCounts& counts) override;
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
