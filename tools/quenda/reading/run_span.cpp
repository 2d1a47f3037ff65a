// SPDX-License-Identifier: MIT
#include "reading/run_span.h"

#include <algorithm>
#include <cstring>

#include "quenda_bytes.hpp"

namespace quenda_tool {

using quenda::le16;

RunSpan::RunSpan(const SpanSettings& settings, ScanSink& sink) : settings_(settings), sink_(sink) {
  const std::size_t stride = std::size_t{2} * settings_.scanned;
  if (settings_.trigger) {
    const TriggerSetting& t = *settings_.trigger;
    capture_.emplace(
        quenda::EdgeDetector(t.condition.slope, t.condition.level, t.condition.hysteresis), stride,
        t.pretrigger, settings_.samples - t.pretrigger);
  }
  if (!settings_.kept.keeps_all_scanned()) {
    selected_.resize(std::size_t{2} * settings_.kept.size() * settings_.scans_per_block);
  }
}

void RunSpan::take(std::uint64_t position, const std::uint8_t* samples) {
  const std::uint64_t first = position * settings_.scans_per_block;
  const unsigned count = settings_.scans_per_block;
  if (capture_) {
    if (done()) return;
    const std::size_t at = std::size_t{2} * settings_.trigger->condition.channel;
    const SampleUnits& units = settings_.units;
    capture_->feed(
        first, samples, count,
        [at, &units](const std::uint8_t* scan) { return units.value(le16(scan + at)); },
        [this](std::uint64_t from, const std::uint8_t* scans, std::uint64_t n) {
          hand_on(from, scans, n);
        });
    return;
  }
  std::uint64_t n = count;
  if (settings_.samples > 0) {
    n = first >= settings_.samples ? 0 : std::min<std::uint64_t>(n, settings_.samples - first);
  }
  if (n > 0) hand_on(first, samples, n, samples == placed_);
  positions_ = first + count;
}

std::uint8_t* RunSpan::place(std::size_t bytes) {
  const bool whole =
      !capture_ && selected_.empty() && settings_.samples % settings_.scans_per_block == 0;
  placed_ = whole ? sink_.place(bytes) : nullptr;
  return placed_;
}

void RunSpan::uncertain_gap(std::uint64_t position) {
  const std::uint64_t first = position * settings_.scans_per_block;
  const bool waiting = capture_ && !capture_->fired();
  const bool inside = capture_ ? capture_->uncertain_gap(first)
                               : settings_.samples == 0 || first < settings_.samples;
  if (capture_ && inside) ++uncertain_inside_;
  // A gap before the trigger comes before every scan kept: all their positions are the least.
  if (!inside && !waiting) return;
  if (begun_) {
    sink_.uncertain_gap(first);
  } else {
    uncertain_before_begin_ = true;  // said when the output begins
  }
}

bool RunSpan::done() const {
  if (!capture_) return settings_.samples > 0 && positions_ >= settings_.samples;
  return capture_->complete() || timed_out();
}

bool RunSpan::timed_out() const {
  return capture_ && capture_->timed_out(settings_.trigger->timeout_scans);
}

// Hands on count scans with only the kept columns, a block's scans at a time (the
// pre-trigger ring's runs can be longer than a block).
void RunSpan::hand_on(std::uint64_t first_scan, const std::uint8_t* scans, std::uint64_t count,
                      bool placed) {
  if (!begun_) {
    begun_ = true;
    sink_.begin(first_scan);
    if (uncertain_before_begin_) sink_.uncertain_gap(first_scan);
  }
  kept_scans_ += count;
  if (placed) {  // a whole block, read where the sink wanted it
    sink_.take_placed(first_scan, scans, static_cast<unsigned>(count));
    return;
  }
  const std::size_t stride = std::size_t{2} * settings_.scanned;
  while (count > 0) {
    const auto n = static_cast<unsigned>(std::min<std::uint64_t>(count, settings_.scans_per_block));
    if (selected_.empty()) {
      sink_.take(first_scan, scans, n);
    } else {
      std::uint8_t* out = selected_.data();
      for (unsigned s = 0; s < n; ++s) {
        const std::uint8_t* scan = scans + stride * s;
        for (unsigned c : settings_.kept.channels()) {
          *out++ = scan[2 * c];
          *out++ = scan[2 * c + 1];
        }
      }
      sink_.take(first_scan, selected_.data(), n);
    }
    first_scan += n;
    scans += stride * n;
    count -= n;
  }
}

}  // namespace quenda_tool
