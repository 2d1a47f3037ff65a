#include "reading/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace quenda_tool {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

ProgressLine::ProgressLine(Clock::time_point start) : ProgressLine(start, true) {}

ProgressLine::ProgressLine(Clock::time_point start, bool shown)
    : enabled_(shown && isatty(STDERR_FILENO) == 1), start_(start) {}

void ProgressLine::update(const ProgressCounts& counts) {
  if (!enabled_) return;
  Clock::time_point now = Clock::now();
  if (drawn_ && now - last_draw_ < kRedrawInterval) return;
  draw(counts, now);
}

void ProgressLine::draw(const ProgressCounts& counts, Clock::time_point now) {
  last_draw_ = now;
  drawn_ = true;
  double elapsed = std::chrono::duration<double>(now - start_).count();
  std::uint64_t done = counts.blocks_read + counts.blocks_lost;
  double rate = elapsed > 0 ? static_cast<double>(counts.samples) / elapsed : 0.0;
  double remaining =
      done > 0 && counts.planned_blocks > done
          ? elapsed / static_cast<double>(done) * static_cast<double>(counts.planned_blocks - done)
          : 0.0;
  std::fprintf(stderr,
               "\r\033[Kblocks %llu/%llu  %.0f samples/s  elapsed %.1f s  remaining %.1f s  "
               "lost %llu",
               static_cast<unsigned long long>(counts.blocks_read),
               static_cast<unsigned long long>(counts.planned_blocks), rate, elapsed, remaining,
               static_cast<unsigned long long>(counts.blocks_lost));
  std::fflush(stderr);
}

void ProgressLine::finish() {
  if (enabled_ && drawn_) std::fputs("\r\033[K", stderr);
  drawn_ = false;
}

}  // namespace quenda_tool
