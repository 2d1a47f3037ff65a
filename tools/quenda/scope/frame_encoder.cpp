// SPDX-License-Identifier: MIT
#include "scope/frame_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "quenda_bytes.hpp"
#include "scope/sample_history.h"

namespace quenda_tool {
namespace {

// The frame's numbers, little-endian as the page reads them.
void put_f64(std::uint8_t* at, double v) {
  quenda::put_le(at, std::bit_cast<std::uint64_t>(v));
}

std::size_t points_offset(unsigned channels) {
  return kFrameHeaderBytes + std::size_t{channels} * 4 * sizeof(double);
}

std::size_t words_per_channel(const FramePlan& plan) {
  return plan.kind == FrameKind::kEnvelope ? 2 * plan.points : plan.points;
}

}  // namespace

FramePlan plan_frame(std::uint64_t end, std::uint64_t held_scans, double scan_rate,
                     const ViewRequest& view) {
  FramePlan plan;
  plan.end = end;
  const double wanted = std::ceil(view.window_seconds * scan_rate);
  const double most = static_cast<double>(std::max<std::uint64_t>(held_scans, 1));
  plan.window_scans = static_cast<std::uint64_t>(std::clamp(wanted, 1.0, most));
  plan.window_first = end > plan.window_scans ? end - plan.window_scans : 0;
  const std::uint64_t width = std::max(view.width, 1u);
  if (plan.window_scans <= 2 * width) {
    plan.kind = FrameKind::kRaw;
    plan.first_point = plan.window_first;
    plan.points = end - plan.window_first;
    return plan;
  }
  plan.kind = FrameKind::kEnvelope;
  plan.scans_per_column = (plan.window_scans + width - 1) / width;
  const std::uint64_t spc = plan.scans_per_column;
  plan.first_point = plan.window_first / spc;
  plan.points = (end + spc - 1) / spc - plan.first_point;
  return plan;
}

std::size_t frame_bytes(const FramePlan& plan, unsigned channels) {
  return points_offset(channels) + std::size_t{channels} * words_per_channel(plan) * 2;
}

void encode_frame_header(const FramePlan& plan, unsigned channels, const FrameStamp& stamp,
                         std::vector<std::uint8_t>& frame) {
  std::uint8_t* h = frame.data();
  const double step = static_cast<double>(plan.scans_per_column) / stamp.scan_rate;
  quenda::put_le<std::uint32_t>(h, kFrameMagic);
  quenda::put_le<std::uint16_t>(h + 4, static_cast<std::uint16_t>(plan.kind));
  quenda::put_le<std::uint16_t>(h + 6, static_cast<std::uint16_t>(channels));
  quenda::put_le<std::uint32_t>(h + 8, static_cast<std::uint32_t>(plan.points));
  quenda::put_le<std::uint32_t>(h + 12, stamp.run_id);
  quenda::put_le<std::uint32_t>(h + 16, stamp.sequence);
  quenda::put_le<std::uint32_t>(h + 20, 0);
  put_f64(h + 24, static_cast<double>(plan.first_point) * step);
  put_f64(h + 32, step);
  put_f64(h + 40, static_cast<double>(plan.end) / stamp.scan_rate);
  put_f64(h + 48, stamp.window_seconds);
}

void ColumnCache::prepare(std::uint32_t run_id, const FramePlan& plan, unsigned channels) {
  const std::uint64_t slots = std::bit_ceil(plan.points + 2);
  if (run_id == run_id_ && plan.scans_per_column == scans_per_column_ && channels == channels_ &&
      slots <= slots_) {
    return;
  }
  run_id_ = run_id;
  scans_per_column_ = plan.scans_per_column;
  channels_ = channels;
  slots_ = slots;
  columns_.assign(slots * channels, 0);
  values_.assign(2 * slots * channels, 0);
}

const std::uint16_t* ColumnCache::find(unsigned channel, std::uint64_t column) const {
  const std::uint64_t slot = channel * slots_ + (column & (slots_ - 1));
  if (channel >= channels_ || columns_[slot] != column + 1) return nullptr;
  return &values_[2 * slot];
}

void ColumnCache::keep(unsigned channel, std::uint64_t column, std::uint16_t min,
                       std::uint16_t max) {
  if (channel >= channels_) return;
  const std::uint64_t slot = channel * slots_ + (column & (slots_ - 1));
  columns_[slot] = column + 1;
  values_[2 * slot] = min;
  values_[2 * slot + 1] = max;
}

void encode_frame_channel(const SampleHistory& history, unsigned channel, unsigned channels,
                          const FramePlan& plan, std::vector<std::uint8_t>& frame,
                          ColumnCache* cache) {
  SampleAggregate window = history.aggregate(channel, plan.window_first, plan.end);
  std::uint8_t* stats = frame.data() + kFrameHeaderBytes + std::size_t{channel} * 32;
  put_f64(stats, window.count ? window.min : NAN);
  put_f64(stats + 8, window.count ? window.max : NAN);
  put_f64(stats + 16, window.mean());
  put_f64(stats + 24, window.rms());

  std::uint8_t* out =
      frame.data() + points_offset(channels) + std::size_t{channel} * words_per_channel(plan) * 2;
  const std::uint64_t held_from = history.begin();
  if (plan.kind == FrameKind::kRaw) {
    for (std::uint64_t i = 0; i < plan.points; ++i) {
      const std::uint64_t scan = plan.first_point + i;
      const bool held = scan >= held_from && scan < history.end() && history.present(scan);
      quenda::put_le<std::uint16_t>(out + 2 * i, held ? history.sample(channel, scan) : kNoSample);
    }
    return;
  }
  std::uint8_t* maxima = out + 2 * plan.points;
  const std::uint64_t spc = plan.scans_per_column;
  for (std::uint64_t i = 0; i < plan.points; ++i) {
    const std::uint64_t index = plan.first_point + i;
    const std::uint16_t* kept = cache ? cache->find(channel, index) : nullptr;
    std::uint16_t low = kept ? kept[0] : kNoSample;
    std::uint16_t high = kept ? kept[1] : kNoSample;
    if (!kept) {
      const std::uint64_t from = index * spc;
      SampleAggregate column = history.aggregate(channel, from, std::min(from + spc, plan.end));
      if (column.count) {
        low = column.min;
        high = column.max;
      }
      // Only a column that is complete and wholly held stays as it is.
      if (cache && from + spc <= plan.end && from >= held_from) {
        cache->keep(channel, index, low, high);
      }
    }
    quenda::put_le<std::uint16_t>(out + 2 * i, low);
    quenda::put_le<std::uint16_t>(maxima + 2 * i, high);
  }
}

}  // namespace quenda_tool
