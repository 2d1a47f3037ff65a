// SPDX-License-Identifier: MIT
// The summary of an acquisition on stderr: planned and measured rate, blocks read and lost,
// per-channel statistics, where the samples went, and the reading thread's processor time.
#ifndef QUENDA_TOOL_RUN_SUMMARY_H
#define QUENDA_TOOL_RUN_SUMMARY_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "reading/block_loop.h"
#include "reading/channel_statistics.h"
#include "support/sample_units.h"

namespace quenda_tool {

struct RunSummary {
  unsigned channels;
  int rate;  // as requested
  unsigned scans;
  bool raw;
  double planned_rate;  // per channel, from ChannelFrq
  std::uint64_t planned_blocks;
  const BlockLoopOutcome& outcome;
  std::chrono::steady_clock::time_point start;
  const ChannelStatistics& statistics;
  std::string output_text;     // where the samples went
  SampleUnits units;           // codes or volts, and the gain
  bool colour = false;         // channel names in their plot colours (a terminal)
  std::vector<unsigned> kept;  // the card numbers of the statistics' channels (empty: 0, 1, ...)
  std::string open_end;        // what ends a run without planned blocks, other than --continuous
  std::vector<std::string> notes;  // lines after the blocks: the length, the trigger
};

// The count lost, said as the least it can be after gaps whose size could not be known.
std::string lost_text(std::uint64_t lost, std::uint64_t uncertain_gaps);

// Prints on stderr; call it on the thread that read the blocks (its CPU time is shown).
void print_run_summary(const RunSummary& summary);

}  // namespace quenda_tool

#endif
