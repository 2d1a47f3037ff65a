// SPDX-License-Identifier: MIT
#include "output/waveform_envelope.h"

#include <algorithm>

#include "quenda_bytes.hpp"
#include "support/wide_math.h"

namespace quenda_tool {

using quenda::le16;

WaveformEnvelope::WaveformEnvelope(unsigned channels, std::uint64_t planned_scans)
    : channels_(channels), planned_scans_(std::max<std::uint64_t>(planned_scans, 1)) {
  std::uint64_t count = std::min(planned_scans_, kColumns);
  columns_.resize(count);
  for (std::uint64_t c = 0; c < count; ++c) {
    // The first scan s with s * count / planned == c, ceil(c * planned / count), over the
    // 128-bit product: planned may be near 2^57. c and count are below 1000, so the
    // product's remainder is found from theirs.
    const bool rounds_up = c * (planned_scans_ % count) % count != 0;
    columns_[c].first_scan = mul_div_floor(c, planned_scans_, count) + (rounds_up ? 1 : 0);
    columns_[c].min.assign(channels, 0xFFFF);
    columns_[c].max.assign(channels, 0);
  }
}

// The block's scans go column by column: one division finds the first scan's column, the
// columns' first scans bound each run, and within a run each channel's minimum and maximum
// are kept in locals and written back once.
void WaveformEnvelope::add_block(std::uint64_t first_scan, const std::uint8_t* samples,
                                 unsigned scans) {
  if (first_scan >= planned_scans_) return;
  const std::uint64_t count = columns_.size();
  const std::uint64_t end = std::min(first_scan + scans, planned_scans_);
  auto column = static_cast<std::size_t>(mul_div_floor(first_scan, count, planned_scans_));
  const std::size_t stride = 2 * std::size_t{channels_};
  for (std::uint64_t scan = first_scan; scan < end; ++column) {
    Column& into = columns_[column];
    const std::uint64_t run_end =
        column + 1 < count ? std::min(end, columns_[column + 1].first_scan) : end;
    into.filled = true;
    const std::uint8_t* const run = samples + (scan - first_scan) * stride;
    const auto run_scans = static_cast<std::size_t>(run_end - scan);
    for (unsigned c = 0; c < channels_; ++c) {
      unsigned low = into.min[c];
      unsigned high = into.max[c];
      const std::uint8_t* at = run + 2 * std::size_t{c};
      for (std::size_t k = 0; k < run_scans; ++k, at += stride) {
        const unsigned v = le16(at);
        low = v < low ? v : low;
        high = v > high ? v : high;
      }
      into.min[c] = static_cast<std::uint16_t>(low);
      into.max[c] = static_cast<std::uint16_t>(high);
    }
    scan = run_end;
  }
}

void WaveformEnvelope::absorb(const WaveformEnvelope& shorter) {
  const std::uint64_t count = columns_.size();
  for (const Column& from : shorter.columns_) {
    if (!from.filled || from.first_scan >= planned_scans_) continue;
    Column& into =
        columns_[static_cast<std::size_t>(mul_div_floor(from.first_scan, count, planned_scans_))];
    into.filled = true;
    for (unsigned c = 0; c < channels_; ++c) {
      into.min[c] = std::min(into.min[c], from.min[c]);
      into.max[c] = std::max(into.max[c], from.max[c]);
    }
  }
}

void GrowingEnvelope::add_block(std::uint64_t first_scan, const std::uint8_t* samples,
                                unsigned scans) {
  std::uint64_t span = envelope_.planned_scans();
  while (first_scan + scans > span && span < (std::uint64_t{1} << 62)) span *= 2;
  if (span != envelope_.planned_scans()) {
    WaveformEnvelope wider(envelope_.channels(), span);
    wider.absorb(envelope_);
    envelope_ = std::move(wider);
  }
  envelope_.add_block(first_scan, samples, scans);
}

}  // namespace quenda_tool
