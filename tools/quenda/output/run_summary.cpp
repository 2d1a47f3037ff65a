// SPDX-License-Identifier: MIT
#include "output/run_summary.h"

#include <cstdio>

#include "output/channel_colours.h"
#include "support/format.h"
#include "support/platform.h"
#include "support/stop_request.h"

namespace quenda_tool {

std::string lost_text(std::uint64_t lost, std::uint64_t uncertain_gaps) {
  const auto n = static_cast<unsigned long long>(lost);
  if (uncertain_gaps == 0) return format_text("%llu", n);
  return format_text("at least %llu (%s too long for the blocks' 16-bit count to measure)", n,
                     count_of(uncertain_gaps, "gap").c_str());
}

void print_run_summary(const RunSummary& r) {
  std::FILE* e = stderr;
  const auto done = static_cast<unsigned long long>(r.outcome.blocks_read + r.outcome.blocks_lost);
  // A run without a planned end ends by a signal as asked: that is said, not warned of.
  if (r.outcome.stop_signal != 0 && r.planned_blocks == 0) {
    std::fprintf(e, "stopped by %s after %llu blocks\n",
                 StopRequest::name_of(r.outcome.stop_signal), done);
  } else if (r.outcome.stop_signal != 0) {
    std::fprintf(e, "quenda: stopped by %s after %llu of %llu blocks\n",
                 StopRequest::name_of(r.outcome.stop_signal), done,
                 static_cast<unsigned long long>(r.planned_blocks));
  }
  std::fprintf(e, "acquisition: %s, rate %d, %u scans per block, %s, gain x%u\n",
               count_of(r.channels, "channel").c_str(), r.rate, r.scans,
               r.raw ? "raw (AMPGain 0)" : "calibrated (AMPGain 1)", r.units.gain());
  // Up to the last block read, past the planned end too: that block's time is known.
  const std::uint64_t positions = r.outcome.positions;
  double elapsed = std::chrono::duration<double>(r.outcome.last_block - r.start).count();
  const bool exact = r.outcome.uncertain_gaps == 0;
  std::string measured = "n/a";
  if (positions > 0 && elapsed > 0) {
    measured = (exact ? "" : "at least ") +
               format_number(static_cast<double>(positions * r.scans) / elapsed) + " Hz over " +
               format_text("%.3f", elapsed) + " s";
  }
  std::fprintf(e, "  per-channel rate  planned %s Hz (ChannelFrq), measured %s\n",
               format_number(r.planned_rate).c_str(), measured.c_str());
  std::fprintf(e, "  blocks            read %llu, lost %s, planned %s\n",
               static_cast<unsigned long long>(r.outcome.blocks_read),
               lost_text(r.outcome.blocks_lost, r.outcome.uncertain_gaps).c_str(),
               r.planned_blocks != 0 ? std::to_string(r.planned_blocks).c_str()
               : r.open_end.empty()  ? "until stopped (--continuous)"
                                     : r.open_end.c_str());
  for (const std::string& note : r.notes) std::fprintf(e, "  %s\n", note.c_str());
  // The RMS is about the mean (AC RMS); codes are whole numbers, their mean and RMS are not.
  std::fprintf(e, "  %-8s %10s %10s %12s %12s %12s  (%s)\n", "channel", "min", "max", "mean",
               "ac_rms", "peak_to_peak", r.units.unit());
  const char* extreme = r.units.volts() ? "%10.4f" : "%10.0f";
  for (unsigned c = 0; c < r.statistics.channels(); ++c) {
    const quenda::ChannelStatistics s =
        quenda::channel_statistics(r.statistics.sums(c), r.units.units());
    const unsigned number = c < r.kept.size() ? r.kept[c] : c;
    std::string name = format_text("ch%-6u", number);
    if (r.colour) name = in_channel_colour(name, number);
    if (s.count == 0) {
      std::fprintf(e, "  %s %10s %10s %12s %12s %12s\n", name.c_str(), "-", "-", "-", "-", "-");
      continue;
    }
    std::fprintf(e, "  %s %s %s %12.5f %12.5f %s\n", name.c_str(),
                 format_text(extreme, s.min).c_str(), format_text(extreme, s.max).c_str(), s.mean,
                 s.ac_rms,
                 format_text(r.units.volts() ? "%12.4f" : "%12.0f", s.peak_to_peak).c_str());
  }
  std::fprintf(e, "  samples           %s\n", r.output_text.c_str());
  // The reading thread's own processor time: the card's and the library's threads excluded.
  double cpu = this_thread_cpu_seconds();
  std::uint64_t samples = r.outcome.blocks_read * r.scans * r.channels;
  if (!exact) {
    std::fprintf(e,
                 "quenda: warning: the card ran on for longer than 65536 blocks unread, too "
                 "long to count the blocks lost exactly; the count lost, the measured rate and "
                 "the times of the rows after such a gap are the least they can be\n");
  }
  std::fprintf(e, "  reader CPU        %.3f s%s\n", cpu,
               samples > 0 ? format_text(", %.4f us per sample", cpu * 1e6 / samples).c_str() : "");
}

}  // namespace quenda_tool
