// SPDX-License-Identifier: MIT
#include "output/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "support/format.h"
#include "support/platform.h"

namespace quenda_tool {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

double seconds_between(ProgressLine::Clock::time_point from, ProgressLine::Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

bool progress_wanted(bool samples_to_standard_output) {
  if (!is_terminal(STDERR_FILENO)) return false;
  return !(samples_to_standard_output && same_terminal(STDOUT_FILENO, STDERR_FILENO));
}

ProgressLine::ProgressLine(Clock::time_point start, std::chrono::duration<double> block_period,
                           bool enabled)
    : enabled_(enabled), start_(start), block_seconds_(block_period.count()) {}

void ProgressLine::update(const ProgressCounts& counts) {
  if (!enabled_) return;
  Clock::time_point now = Clock::now();
  if (drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  drawn_ = true;
  std::fprintf(stderr, "\r\033[K%s", text(counts, now).c_str());
  std::fflush(stderr);
}

std::string ProgressLine::text(const ProgressCounts& counts, Clock::time_point now) {
  const double elapsed = seconds_between(start_, now);
  const std::uint64_t done = counts.blocks_read + counts.blocks_lost;
  // The rate over the blocks read, up to the last one: it does not sag between blocks.
  const double reading = seconds_between(start_, counts.last_block);
  std::string rate =
      counts.samples > 0 && reading > 0
          ? format_text("%.0f samples/s", static_cast<double>(counts.samples) / reading)
          : "- samples/s";
  if (counts.planned_blocks == 0) {
    return format_text("blocks %llu  %s  elapsed %.1f s  lost %llu",
                       static_cast<unsigned long long>(counts.blocks_read), rate.c_str(), elapsed,
                       static_cast<unsigned long long>(counts.blocks_lost));
  }
  // Against the planned length: the card's time for the whole run less the time gone, or
  // the blocks still to come if the card is behind; neither rises, nor does what is shown.
  const std::uint64_t left = counts.planned_blocks > done ? counts.planned_blocks - done : 0;
  const double planned_seconds = static_cast<double>(counts.planned_blocks) * block_seconds_;
  double remaining =
      std::max(planned_seconds - elapsed, static_cast<double>(left) * block_seconds_);
  remaining = std::max(remaining, 0.0);
  if (last_remaining_ >= 0) remaining = std::min(remaining, last_remaining_);
  last_remaining_ = remaining;
  const double percent =
      100.0 * static_cast<double>(done) / static_cast<double>(counts.planned_blocks);
  return format_text("blocks %llu/%llu  %3.0f%%  %s  elapsed %.1f s  remaining %.1f s  lost %llu",
                     static_cast<unsigned long long>(counts.blocks_read),
                     static_cast<unsigned long long>(counts.planned_blocks), percent, rate.c_str(),
                     elapsed, remaining, static_cast<unsigned long long>(counts.blocks_lost));
}

void ProgressLine::finish() {
  if (enabled_ && drawn_) std::fputs("\r\033[K", stderr);
  drawn_ = false;
}

}  // namespace quenda_tool
