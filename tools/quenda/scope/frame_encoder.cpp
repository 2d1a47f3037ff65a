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

std::size_t detail_offset(const FramePlan& plan, unsigned channels) {
  return points_offset(channels) + std::size_t{channels} * words_per_channel(plan) * 2;
}

}  // namespace

std::uint64_t window_scans(std::uint64_t held_scans, double scan_rate, const ViewRequest& view) {
  const double wanted = std::ceil(view.window_seconds * scan_rate);
  const double most = static_cast<double>(std::max<std::uint64_t>(held_scans, 1));
  return static_cast<std::uint64_t>(std::clamp(wanted, 1.0, most));
}

FramePlan plan_frame(std::uint64_t end, std::uint64_t held_scans, double scan_rate,
                     const ViewRequest& view, unsigned channels,
                     std::optional<std::uint64_t> trigger) {
  FramePlan plan;
  plan.end = end;
  plan.trigger = trigger;
  plan.window_scans = window_scans(held_scans, scan_rate, view);
  plan.window_first = end > plan.window_scans ? end - plan.window_scans : 0;
  // The detail ends with the window; a short window's reaches back before it, so that the
  // page's frequency and spectrum have a few periods to go by.
  const std::uint64_t per_channel =
      std::min(kDetailScansPerChannel, kDetailSamples / std::max(channels, 1u));
  const std::uint64_t wanted = std::max(plan.window_scans, kFewestDetailScans);
  const std::uint64_t detail = std::min({per_channel, wanted, end});
  plan.detail_scans = detail < 2 || !view.detail ? 0 : std::bit_floor(detail);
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
  // On a trigger, a column starts at the trigger's scan (and the first column no earlier
  // than the origin, which loses less than a column at the very start of a run).
  plan.column_origin = trigger ? *trigger % spc : 0;
  const std::uint64_t first = std::max(plan.window_first, plan.column_origin);
  plan.first_point = (first - plan.column_origin) / spc;
  plan.points = (end - plan.column_origin + spc - 1) / spc - plan.first_point;
  return plan;
}

std::size_t frame_bytes(const FramePlan& plan, unsigned channels) {
  return detail_offset(plan, channels) + std::size_t{channels} * plan.detail_scans * 2;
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
  quenda::put_le<std::uint32_t>(h + 20, plan.trigger ? 1 : 0);
  put_f64(h + 24, static_cast<double>(plan.column_origin) / stamp.scan_rate +
                      static_cast<double>(plan.first_point) * step);
  put_f64(h + 32, step);
  put_f64(h + 40, static_cast<double>(plan.end) / stamp.scan_rate);
  put_f64(h + 48, stamp.window_seconds);
  put_f64(h + 56, plan.trigger ? static_cast<double>(*plan.trigger) / stamp.scan_rate : NAN);
  quenda::put_le<std::uint32_t>(h + 64, static_cast<std::uint32_t>(plan.detail_scans));
  quenda::put_le<std::uint32_t>(h + 68, 0);
  put_f64(h + 72, stamp.scan_rate);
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
  auto put_codes = [&](std::uint8_t* to, std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t scan = first + i;
      const bool held = scan >= held_from && scan < history.end() && history.present(scan);
      quenda::put_le<std::uint16_t>(to + 2 * i, held ? history.sample(channel, scan) : kNoSample);
    }
  };
  put_codes(
      frame.data() + detail_offset(plan, channels) + std::size_t{channel} * plan.detail_scans * 2,
      plan.end - plan.detail_scans, plan.detail_scans);
  if (plan.kind == FrameKind::kRaw) return put_codes(out, plan.first_point, plan.points);
  std::uint8_t* maxima = out + 2 * plan.points;
  const std::uint64_t spc = plan.scans_per_column;
  // Columns in the cache are those of origin 0.
  if (plan.column_origin != 0) cache = nullptr;
  for (std::uint64_t i = 0; i < plan.points; ++i) {
    const std::uint64_t index = plan.first_point + i;
    const std::uint16_t* kept = cache ? cache->find(channel, index) : nullptr;
    std::uint16_t low = kept ? kept[0] : kNoSample;
    std::uint16_t high = kept ? kept[1] : kNoSample;
    if (!kept) {
      const std::uint64_t from = plan.column_origin + index * spc;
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
