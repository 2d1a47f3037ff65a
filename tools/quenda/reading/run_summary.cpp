#include "reading/run_summary.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>

#include "output/channel_colours.h"
#include "support/format.h"

namespace quenda_tool {
namespace {

const char* signal_name(int signal_number) {
  return signal_number == SIGINT ? "SIGINT" : signal_number == SIGTERM ? "SIGTERM" : "a signal";
}

}  // namespace

void print_run_summary(const RunSummary& r) {
  std::FILE* e = stderr;
  if (r.outcome.stop_signal != 0) {
    std::fprintf(e, "quenda: stopped by %s after %llu of %llu blocks\n",
                 signal_name(r.outcome.stop_signal),
                 static_cast<unsigned long long>(r.outcome.blocks_read + r.outcome.blocks_lost),
                 static_cast<unsigned long long>(r.planned_blocks));
  }
  std::fprintf(e, "acquisition: %s, rate %d, %u scans per block, %s, gain x%u\n",
               count_of(r.channels, "channel").c_str(), r.rate, r.scans,
               r.raw ? "raw (AMPGain 0)" : "calibrated (AMPGain 1)", r.units.gain());
  std::uint64_t positions = r.outcome.blocks_read + r.outcome.blocks_lost;
  double elapsed = std::chrono::duration<double>(r.outcome.last_block - r.start).count();
  std::string measured = "n/a";
  if (positions > 0 && elapsed > 0) {
    measured = format_number(static_cast<double>(positions * r.scans) / elapsed) + " Hz over " +
               format_text("%.3f", elapsed) + " s";
  }
  std::fprintf(e, "  per-channel rate  planned %s Hz (ChannelFrq), measured %s\n",
               format_number(r.planned_rate).c_str(), measured.c_str());
  std::fprintf(e, "  blocks            read %llu, lost %llu, planned %llu\n",
               static_cast<unsigned long long>(r.outcome.blocks_read),
               static_cast<unsigned long long>(r.outcome.blocks_lost),
               static_cast<unsigned long long>(r.planned_blocks));
  std::fprintf(e, "  %-8s %10s %10s %12s %12s  (%s)\n", "channel", "min", "max", "mean", "rms",
               r.units.unit());
  const SampleUnits& u = r.units;
  for (unsigned c = 0; c < r.statistics.channels(); ++c) {
    ChannelSummary s = r.statistics.summary(c);
    std::string name = format_text("ch%-6u", c);
    if (r.colour) name = in_channel_colour(name, c);
    if (s.count == 0) {
      std::fprintf(e, "  %s %10s %10s %12s %12s\n", name.c_str(), "-", "-", "-", "-");
    } else if (u.volts()) {
      std::fprintf(e, "  %s %10.4f %10.4f %12.5f %12.5f\n", name.c_str(), u.value(s.min),
                   u.value(s.max), u.value(s.mean), u.rms_value(s.mean, s.rms * s.rms));
    } else {
      std::fprintf(e, "  %s %10u %10u %12.3f %12.3f\n", name.c_str(), s.min, s.max, s.mean, s.rms);
    }
  }
  std::fprintf(e, "  samples           %s\n", r.output_text.c_str());
  // The reading thread's own processor time: the card's and the library's threads excluded.
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::uint64_t samples = r.outcome.blocks_read * r.scans * r.channels;
  std::fprintf(e, "  reader CPU        %.3f s%s\n", cpu,
               samples > 0 ? format_text(", %.4f us per sample", cpu * 1e6 / samples).c_str() : "");
}

}  // namespace quenda_tool
